// For review (tools/screenshot.sh --demo): the demo's attachments with an
// upload under way in the composer.
AttachmentsChannel { uploading: true }
