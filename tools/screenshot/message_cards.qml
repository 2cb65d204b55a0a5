// For review (tools/screenshot.sh --demo): the demo's message cards.
CardsChannel {}
