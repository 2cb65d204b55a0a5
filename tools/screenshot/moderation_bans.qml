// For review: the demo space's settings on the bans tab.
ModerationShot { tab: "bans" }
