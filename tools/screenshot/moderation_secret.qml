// For review: the shown-once dialog of a new webhook.
ModerationShot { secret: true }
