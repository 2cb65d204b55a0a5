/*
 * Holds the profile editor's form between my profile as it was on opening and the one that gets
 * stored. setState fills the form, and the setters then change only the form and announce it with
 * formChanged. A picture is cut and uploaded at once, but the form merely keeps the returned media
 * string until save. Saving writes the profile first and then, when a server is set, the server
 * profile. Uploads and saving share one busy flag, so neither starts while the other runs.
 */
#include "app/ui/people/profile_editor_model.hpp"

#include "app/content/theme.hpp"
#include "app/services/async.hpp"
#include "app/services/media.hpp"
#include "app/state/future.hpp"
#include "app/ui/components/ui_text.hpp"
#include "app/ui/people/picture_file.hpp"

namespace vel::app {
namespace {

// The index found is cast to the enum, so the generated names must stand in the order of the
// enumerators, counted from 0. An unknown name gives none, which setPresence ignores.
std::optional<UiPresence> presenceNamed(const QString& name) {
  for (std::size_t i = 0; i < EnumInfo<UiPresence>::kCount; ++i)
    if (name == QLatin1String(EnumInfo<UiPresence>::kValues[i]))
      return static_cast<UiPresence>(i);
  return std::nullopt;
}

}  // namespace

ProfileEditorModel::ProfileEditorModel(QObject* parent) : QObject(parent) {
  connect(&_busy, &BusyFlag::busyChanged, this, &ProfileEditorModel::busyChanged);
}

// Setting the same state again keeps what has been typed; another state, or null, replaces the
// whole form.
void ProfileEditorModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  _fill();
}

void ProfileEditorModel::setServerId(const QVariant& id) {
  const auto server = idFrom(id);
  if (server == _server)
    return;
  _server = server;
  Q_EMIT formChanged();
}

void ProfileEditorModel::_fill() {
  // Once, from my profile of this moment: later changes do not reach the
  // form.
  _form = _state ? people::formFrom(_state->me(), _state->nowMs()) : people::ProfileForm{};
  Q_EMIT formChanged();
}

QString ProfileEditorModel::serverIntro() const {
  const auto s = _state && _server ? _state->serverById(*_server) : std::nullopt;
  return QStringLiteral("How you look on ") + (s ? s->name : QStringLiteral("this server")) +
         QStringLiteral(". Leave anything empty to use your normal profile.");
}

// The comparison stops an echo: a field that writes back the text it was just given causes no
// further signal.
#define VEL_FORM_SETTER(Name, field)                \
  void ProfileEditorModel::Name(const QString& v) { \
    if (_form.field == v)                           \
      return;                                       \
    _form.field = v;                                \
    Q_EMIT formChanged();                           \
  }
VEL_FORM_SETTER(setUsername, username)
VEL_FORM_SETTER(setStatusEmoji, statusEmoji)
VEL_FORM_SETTER(setStatus, status)
VEL_FORM_SETTER(setActivity, activity)
VEL_FORM_SETTER(setBio, bio)
VEL_FORM_SETTER(setServerName, serverName)
VEL_FORM_SETTER(setServerStatus, serverStatus)
VEL_FORM_SETTER(setServerBio, serverBio)
#undef VEL_FORM_SETTER

void ProfileEditorModel::setAccent(int v) {
  // Keeps the low 24 bits, so a colour that comes with alpha loses it: -13408564, which is
  // 0xFF3366CC, is stored as 0x3366CC.
  const auto accent = static_cast<quint32>(v) & 0xFFFFFFU;
  if (_form.accent == accent)
    return;
  _form.accent = accent;
  Q_EMIT formChanged();
}

QColor ProfileEditorModel::idColor() const {
  return QColor::fromRgba(OV::forId(_state ? _state->myId() : 0));
}

QColor ProfileEditorModel::baseColor() const {
  return _form.accent != 0 ? QColor::fromRgba(0xFF000000U | _form.accent) : idColor();
}

QString ProfileEditorModel::presence() const {
  return toVariant(_form.presence).toString();
}

void ProfileEditorModel::setPresence(const QString& v) {
  const auto p = presenceNamed(v);
  if (!p || *p == _form.presence)
    return;
  _form.presence = *p;
  Q_EMIT formChanged();
}

bool ProfileEditorModel::canClearStatus() const {
  return !_form.statusEmoji.isEmpty() || !_form.status.isEmpty();
}

QString ProfileEditorModel::activityKind() const {
  return _form.activityKind.isEmpty() ? QStringLiteral("playing") : _form.activityKind;
}

void ProfileEditorModel::setActivityKind(const QString& v) {
  // Compared below with the stored kind, not with what activityKind() shows: on an empty form,
  // choosing "playing" still stores it and signals.
  const QString kind = v.isEmpty() ? QStringLiteral("playing") : v;
  if (_form.activityKind == kind)
    return;
  _form.activityKind = kind;
  Q_EMIT formChanged();
}

QString ProfileEditorModel::initial() const {
  return UiText::initial(_form.username);
}

QString ProfileEditorModel::serverInitial() const {
  return UiText::initial(_form.serverName.isEmpty() ? _form.username : _form.serverName);
}

QVariantList ProfileEditorModel::cardColours() const {
  QVariantList out;
  for (const quint32 c : people::cardColours())
    out << static_cast<int>(c);
  return out;
}

void ProfileEditorModel::chooseExpiry(int minutes) {
  // The end is fixed at the moment of choosing, not at save, so time spent in the open editor
  // counts against it.
  _form.statusUntilMs = people::expiryAfter(minutes, _state ? _state->nowMs() : 0);
  Q_EMIT formChanged();
}

void ProfileEditorModel::clearStatus() {
  _form.statusEmoji.clear();
  _form.status.clear();
  // An expiry left behind would apply to the next status typed.
  _form.statusUntilMs.reset();
  Q_EMIT formChanged();
}

void ProfileEditorModel::chooseEmoji(const QString& emoji) {
  // Empty text, or text that begins with a colon, leaves the present emoji in place.
  if (emoji.isEmpty() || emoji.startsWith(QLatin1Char(':')))
    return;
  setStatusEmoji(emoji);
}

void ProfileEditorModel::removePicture(const QString& which) {
  if (which == QLatin1String("avatar"))
    _form.avatar.reset();
  else if (which == QLatin1String("banner"))
    _form.banner.reset();
  else if (which == QLatin1String("serverAvatar"))
    _form.serverAvatar.reset();
  Q_EMIT formChanged();
}

PendingCall* ProfileEditorModel::uploadPicture(const QString& which, const QString& path) {
  if (!_state || path.isEmpty() || _busy.busy())
    return nullptr;
  // The path is already chosen, so this picker hands it over at once and the helpers below need
  // not ask for one.
  const ImagePicker picked = [path] {
    return doneFuture(std::optional<QString>(path));
  };
  const bool banner = which == QLatin1String("banner");
  QFuture<std::optional<QByteArray>> cut =
      banner ? pickBannerImage(picked) : pickSquareImage(picked);
  QPointer<AppState> state = _state;
  QPointer<ProfileEditorModel> self(this);
  QFuture<QString> uploaded = cut.then(uiContext(),
                                       [state](const std::optional<QByteArray>& bytes) {
                                         // No picture, or a state gone or signed out by now, ends
                                         // the chain with an empty string, which the next step
                                         // takes as nothing to store.
                                         if (!bytes || !state || state->signedOut())
                                           return doneFuture(QString());
                                         return state->uploadImage(*bytes);
                                       })
                                  .unwrap()
                                  .then(uiContext(), [self, which](const QString& media) {
                                    // The editor may be gone by the time the upload ends. A name
                                    // other than the two tested below counts as the avatar.
                                    if (self && !media.isEmpty()) {
                                      if (which == QLatin1String("banner"))
                                        self->_form.banner = media;
                                      else if (which == QLatin1String("serverAvatar"))
                                        self->_form.serverAvatar = media;
                                      else
                                        self->_form.avatar = media;
                                      Q_EMIT self->formChanged();
                                    }
                                    return media;
                                  });
  return _busy.run(
      PendingCall::track(uploaded, this, [](const QString& m) { return QVariant(m); }));
}

PendingCall* ProfileEditorModel::choosePicture(const QString& which) {
  // Tested before the dialog opens, so that nobody picks a file in vain. A cancelled dialog
  // returns an empty path, for which uploadPicture gives null.
  if (!_state || _busy.busy())
    return nullptr;
  const QString path =
      people::askPictureFile(which == QLatin1String("banner") ? QStringLiteral("Choose a banner")
                                                              : QStringLiteral("Choose a picture"));
  return uploadPicture(which, path);
}

PendingCall* ProfileEditorModel::save() {
  if (!_state || _busy.busy() || _state->signedOut())
    return nullptr;
  // Both records are taken from the form before anything is sent, so typing during the save does
  // not change what is stored.
  const UiProfile profile = people::profileFrom(_form);
  const std::optional<qint64> server = _server;
  const auto override = people::overrideFrom(_form);
  QPointer<AppState> state = _state;
  // The server profile is written only after the main one succeeded; a failure there skips it.
  // unwrap keeps the call running until the second write is done, but the reload of the members is
  // not waited for.
  QFuture<void> work = _state->saveProfile(profile)
                           .then(uiContext(),
                                 [state, server, override] {
                                   if (!server || !state || state->signedOut())
                                     return doneFuture();
                                   return state->core()
                                       .setServerProfile(*server, override)
                                       .then(uiContext(), [state, server] {
                                         // A failed reload of the members is not the save's.
                                         if (state && !state->signedOut())
                                           (void)state->loadMembers(*server);
                                       });
                                 })
                           .unwrap();
  return _busy.run(PendingCall::track(work, this));
}

}  // namespace vel::app
