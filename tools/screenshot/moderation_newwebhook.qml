// For review: the "New webhook" dialog.
ModerationShot { dialog: "webhook" }
