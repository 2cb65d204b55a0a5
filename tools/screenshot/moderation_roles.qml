// For review: the demo space's settings on the roles tab.
ModerationShot { tab: "roles" }
