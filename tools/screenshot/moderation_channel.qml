// For review: the settings of the demo space's "general".
ModerationShot { channel: true }
