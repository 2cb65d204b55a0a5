// Accounts and keys: sign-in, one-time keys, identities, backups, push. One area of the request
// handler (see handler_areas.hpp); internal to the devserver.
#pragma once

#include "devserver/request_context.hpp"

namespace vel::devserver {

class AccountHandler : public AreaHandler {
 public:
  using AreaHandler::AreaHandler;
  void set_authorize_url(std::string url) { authorize_url_ = std::move(url); }

  // The text of the refusal of a banned account.
  static std::string ban_text(const std::string& reason);

  Reply on(RequestContext& c, const cm::AuthConfig&);
  Reply on(RequestContext& c, const cm::Register& m);
  Reply on(RequestContext& c, const cm::Login& m);
  Reply on(RequestContext& c, const cm::SignInOv& m);
  Reply on(RequestContext& c, const cm::UploadOneTimeKeys& m);
  Reply on(RequestContext& c, const cm::ClaimKeys& m);
  Reply on(RequestContext& c, const cm::GetIdentity& m);
  Reply on(RequestContext& c, const cm::ResetIdentity& m);
  Reply on(RequestContext& c, const cm::SetKeyBackup& m);
  Reply on(RequestContext& c, const cm::GetKeyBackup&);
  Reply on(RequestContext& c, const cm::DeleteKeyBackup&);
  Reply on(RequestContext& c, const cm::RegisterPush& m);
  Reply on(RequestContext& c, const cm::UnregisterPush& m);

  std::string issue_token(std::int64_t user);
  void after_sign_in(RequestContext& c, std::int64_t user);
  // Takes one of the claimer's claims on the target's keys; false when none is left.
  bool take_claim(std::int64_t claimer, std::int64_t target);
  void reset_keys(RequestContext& c, std::int64_t user);

 private:
  std::string authorize_url_;  // where AuthConfig sends browsers to sign in
  // When each claimer's next claim on a target's keys is due if none were
  // saved up (a rate limit kept as a theoretical arrival time).
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> claims_due_;
};

}  // namespace vel::devserver
