// For review: the "New bot" dialog.
ModerationShot { dialog: "bot" }
