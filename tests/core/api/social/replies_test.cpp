// The calls against scripted replies: the wrong-reply text of each call,
// and right replies passed on unchanged (order, repeats, entries not asked
// for, the server's answer over what was sent).
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "tests/core/api/social/social_fixture.hpp"

namespace vel::api::test {
namespace {

using devserver::Script;
using session::UiFriendState;
using session::UiStatus;

// Drives the social, profile and moments calls against a server that answers from a script, so
// replies of the wrong kind or with odd contents can be tried. Each case scripts a reply for one
// request kind and one user id, then runs the call, which sends that request and turns the reply
// into a result or an error text. The script must be in place before the call runs. The first test
// puts wrong reply variants through a table of calls; the second gives fitting ones and compares
// the converted values.
class Replies : public SocialApi {};

template <class Request>
std::string kind() {
  return std::string(wire::Schema<Request>::name);
}

struct WrongReply {
  std::string request;  // the ClientMsg variant the script answers
  wire::ServerMsg reply;
  std::function<std::string(const App&)> call;  // the call's error text
  std::string expected;
};

// Wraps a call whose task gives a Result of T, so that running it and taking its error text become
// one step and calls of different result types fit one table. T has to be written out at each use,
// since it can't be deduced from a lambda passed as std::function. The call is captured by copy
// and so stays usable after this function has returned.
template <class T>
std::function<std::string(const App&)> calling(std::function<Task<vel::Result<T>>(App)> call) {
  return [call](const App& app) {
    return error_text(run(call(app)));
  };
}

const wire::ServerMsg kOk = sm::Ok{};
const wire::ServerMsg kUser = sm::User{5};
const wire::ServerMsg kPrivacy =
    sm::Privacy{wire::Privacy{wire::Audience::Friends, wire::Audience::Everyone}};
// These spell out kUser and kPrivacy as the error texts print them, so a change to either value
// needs the same change here. Audiences appear by name, not by number.
const std::string kUserText = "User { user: 5 }";
const std::string kPrivacyText =
    "Privacy { privacy: Privacy { dms: Friends, friend_requests: Everyone } }";

TEST_F(Replies, EachCallFailsAWrongReplyWithItsOwnText) {
  const Person alice = person("alice");
  using V = std::vector<std::int64_t>;
  // Three forms exist for the same failure, so a row has to match the form of its call exactly.
  // For example, friends answered with Ok gives just "unexpected reply", blocks gives "unexpected
  // reply Ok", and add_to_group answered with ServerCreated 7 puts a colon before the printed
  // reply.
  const std::vector<WrongReply> table = {
      // friends, privacy, set_privacy, statuses: exactly "unexpected reply".
      {kind<cm::Friends>(), kOk,
       calling<std::vector<UiFriend>>([](App a) { return api::friends(std::move(a)); }),
       "unexpected reply"},
      {kind<cm::GetPrivacy>(), kOk,
       calling<UiPrivacy>([](App a) { return api::privacy(std::move(a)); }), "unexpected reply"},
      {kind<cm::SetPrivacy>(), sm::Blocks{}, calling<UiPrivacy>([](App a) {
         return api::set_privacy(std::move(a), UiAudience::Friends, UiAudience::Friends);
       }),
       "unexpected reply"},
      {kind<cm::Statuses>(), sm::Activities{},
       calling<std::vector<UiUserStatus>>([](App a) { return api::statuses(std::move(a), V{1}); }),
       "unexpected reply"},
      // blocks, find_user, profile, activities, set_activity, moments,
      // my_moments_channel, create_group: "unexpected reply " and the reply.
      {kind<cm::Blocks>(), kOk,
       calling<std::vector<UiBlocked>>([](App a) { return api::blocks(std::move(a)); }),
       "unexpected reply Ok"},
      {kind<cm::FindUser>(), kOk,
       calling<std::int64_t>([](App a) { return api::find_user(std::move(a), "bob"); }),
       "unexpected reply Ok"},
      {kind<cm::GetProfile>(), kUser,
       calling<UiProfile>([](App a) { return api::profile(std::move(a), 1, std::nullopt); }),
       "unexpected reply " + kUserText},
      {kind<cm::Activities>(), kOk, calling<std::vector<UiUserActivity>>([](App a) {
         return api::activities(std::move(a), V{1});
       }),
       "unexpected reply Ok"},
      {kind<cm::SetActivity>(), kUser,
       calling<Done>([](App a) { return api::set_activity(std::move(a), std::nullopt); }),
       "unexpected reply " + kUserText},
      {kind<cm::Moments>(), kOk,
       calling<std::vector<UiMoments>>([](App a) { return api::moments(std::move(a)); }),
       "unexpected reply Ok"},
      {kind<cm::MyMomentsChannel>(), kOk,
       calling<std::int64_t>([](App a) { return api::my_moments_channel(std::move(a)); }),
       "unexpected reply Ok"},
      {kind<cm::CreateGroup>(), sm::ChannelCreated{7},
       calling<std::int64_t>([](App a) { return api::create_group(std::move(a), "g", V{}); }),
       "unexpected reply ChannelCreated { channel: 7 }"},
      // The unit requests: "unexpected reply: " and the reply.
      {kind<cm::AddFriend>(), kPrivacy,
       calling<Done>([](App a) { return api::add_friend(std::move(a), 1); }),
       "unexpected reply: " + kPrivacyText},
      {kind<cm::RemoveFriend>(), kUser,
       calling<Done>([](App a) { return api::remove_friend(std::move(a), 1); }),
       "unexpected reply: " + kUserText},
      {kind<cm::Block>(), kPrivacy,
       calling<Done>([](App a) { return api::block(std::move(a), 1); }),
       "unexpected reply: " + kPrivacyText},
      {kind<cm::Unblock>(), kUser,
       calling<Done>([](App a) { return api::unblock(std::move(a), 1); }),
       "unexpected reply: " + kUserText},
      {kind<cm::SetProfile>(), kUser,
       calling<Done>([](App a) { return api::set_profile(std::move(a), UiProfile{}); }),
       "unexpected reply: " + kUserText},
      {kind<cm::AddToGroup>(), sm::ServerCreated{7},
       calling<Done>([](App a) { return api::add_to_group(std::move(a), 1, 2); }),
       "unexpected reply: ServerCreated { server: 7 }"},
  };
  for (const WrongReply& row : table) {
    SCOPED_TRACE(row.request);
    server_.script(row.request, Script::answer(row.reply), alice.id);
    EXPECT_EQ(row.call(alice.app), row.expected);
  }
  // An Error reply is the server's text, whatever the call.
  server_.script<cm::Moments>(Script::error("try later"), alice.id);
  EXPECT_EQ(error_text(run(api::moments(alice.app))), "server: try later");
}

TEST_F(Replies, RightRepliesArePassedOnAsTheServerGaveThem) {
  const Person alice = person("alice");

  // Repeats and order kept; enums by index.
  server_.script<cm::Friends>(Script::answer(
      sm::Friends{{{9, "zed", wire::FriendState::Incoming, wire::Status::DoNotDisturb},
                   {9, "zed", wire::FriendState::Incoming, wire::Status::DoNotDisturb},
                   {3, "amy", wire::FriendState::Outgoing, wire::Status::Offline}}}));
  const auto friends = ok(run(api::friends(alice.app)));
  // Equality of the whole vector checks length and order as well: sorting by id would put 3 first,
  // and dropping repeats would leave two entries.
  EXPECT_EQ(friends,
            (std::vector<UiFriend>{{9, "zed", UiFriendState::Incoming, UiStatus::DoNotDisturb},
                                   {9, "zed", UiFriendState::Incoming, UiStatus::DoNotDisturb},
                                   {3, "amy", UiFriendState::Outgoing, UiStatus::Offline}}));
  // The comparison by enumerator can't show the numbers behind the names, so these two lines pin
  // them: Incoming is 1 and DoNotDisturb is 2.
  EXPECT_EQ(static_cast<int>(friends[0].state), 1);
  EXPECT_EQ(static_cast<int>(friends[0].status), 2);

  // A status of a user not asked for stays.
  server_.script<cm::Statuses>(Script::answer(sm::Statuses{{{77, wire::Status::Idle}}}));
  // The list asked for is empty, yet user 77 comes back: the call neither filters the reply by its
  // argument nor skips the request when there is nothing to ask.
  EXPECT_EQ(ok(run(api::statuses(alice.app, {}))),
            (std::vector<UiUserStatus>{{77, UiStatus::Idle}}));

  // set_privacy answers what the server stored, not what was sent.
  server_.script<cm::SetPrivacy>(Script::answer(kPrivacy));
  EXPECT_EQ(ok(run(api::set_privacy(alice.app, UiAudience::ServerMembers, UiAudience::Nobody))),
            (UiPrivacy{UiAudience::Friends, UiAudience::Everyone}));
  // The size is asserted first because the next line indexes the list. Together they show that
  // ServerMembers and Nobody did go out, so the different result above comes from the reply.
  ASSERT_EQ(requests<cm::SetPrivacy>(alice.id).size(), 1U);
  EXPECT_EQ(requests<cm::SetPrivacy>(alice.id)[0].privacy,
            (wire::Privacy{wire::Audience::ServerMembers, wire::Audience::Nobody}));

  // A profile of another user than the one asked for is still the result.
  wire::Profile other;
  other.username = "someone else";
  other.presence = wire::Presence::Idle;
  other.banner = "media:7";
  server_.script<cm::GetProfile>(Script::answer(sm::Profile{999, 5, other}));
  const UiProfile got = ok(run(api::profile(alice.app, alice.id, std::nullopt)));
  EXPECT_EQ(got.username, "someone else");
  EXPECT_EQ(got.presence, session::UiPresence::Idle);
  EXPECT_EQ(got.banner, "media:7");

  // The largest 32-bit value, 4294967295, would turn into -1 if the conversion went through a
  // signed 32-bit type.
  const std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
  server_.script<cm::Moments>(
      Script::answer(sm::Moments{{{4, "dee", 40, 400, most}, {1, "alice", 10, 100, 0}}}));
  EXPECT_EQ(ok(run(api::moments(alice.app))),
            (std::vector<UiMoments>{{4, "dee", 40, 400, most}, {1, "alice", 10, 100, 0}}));

  server_.script<cm::Activities>(Script::answer(
      sm::Activities{{{8, wire::Activity{wire::ActivityKind::Listening, "song", "", "", 1}}}}));
  // The wire kind is an enum but the UI field is text, so Listening has to arrive as "listening";
  // the empty texts stay empty.
  EXPECT_EQ(ok(run(api::activities(alice.app, {}))),
            (std::vector<UiUserActivity>{{8, {"listening", "song", "", "", 1}}}));
}

}  // namespace
}  // namespace vel::api::test
