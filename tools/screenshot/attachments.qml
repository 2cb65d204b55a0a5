// For review (tools/screenshot.sh --demo): the demo's attachments.
AttachmentsChannel {}
