// For review: the demo space's settings on the audit tab.
ModerationShot { tab: "audit" }
