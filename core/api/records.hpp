// The UI records that the messaging, social, media, community and
// administration calls return. Every one is generated from the bridge
// definition with the session's (core/session/ui_records.hpp); the API layer
// names them as its own.
#pragma once

#include "core/session/ui_event.hpp"
#include "core/session/ui_records.hpp"

namespace vel::api {

using session::UiAdminHour;
using session::UiAdminNode;
using session::UiAdminOverview;
using session::UiAudience;
using session::UiChannelOverride;
using session::UiChannelSettings;
using session::UiLeaderboard;
using session::UiLinkPreview;
using session::UiNewBot;
using session::UiNewWebhook;
using session::UiPrivacy;
using session::UiProfileOverride;
using session::UiStatus;
using session::UiUpload;
using session::UiUserStatus;
using session::UiXpEntry;

}  // namespace vel::api
