// For review: the demo space's settings on the bots tab.
ModerationShot { tab: "bots" }
