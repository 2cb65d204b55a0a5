// For review (tools/screenshot.sh --demo): the picture viewer over the
// demo's attachments.
AttachmentsChannel { view: true }
