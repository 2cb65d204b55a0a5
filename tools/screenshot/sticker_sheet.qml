// For review (tools/screenshot.sh --demo): the demo's message cards under the sticker sheet.
CardsChannel { pick: "sticker" }
