// For review (tools/screenshot.sh --demo): the demo's message cards under the emoji sheet.
CardsChannel { pick: "emoji" }
