// For review (tools/screenshot.sh --demo): the demo's message cards under the emoji settings.
CardsChannel { pick: "settings" }
