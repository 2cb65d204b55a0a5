// What the user does through the state: sending, deleting, pinning and
// clearing messages, typing notices, making servers and channels and putting
// them in order; friends, blocks, groups, the own profile, presence and
// privacy, and moments. Each operation calls the core first and changes the
// state only once the core has accepted, except the channel order, which is
// shown at once and brought back from the server when it is refused.
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <limits>
#include <string>
#include <type_traits>

#include "app/calls/call_manager.hpp"
#include "app/content/content.hpp"
#include "app/desktop/notifications.hpp"
#include "app/services/settings.hpp"
#include "app/state/app_state.hpp"
#include "app/state/profile_copy.hpp"

namespace vel::app {

namespace {

using Json = nlohmann::ordered_json;

// A value that idFrom cannot turn into an id is left out without an error, so the result can be
// shorter than the input. Order and duplicates stay as they came.
QList<qint64> idsFrom(const QVariantList& values) {
  QList<qint64> ids;
  for (const QVariant& value : values)
    if (const auto id = idFrom(value))
      ids << *id;
  return ids;
}

// The value of an enum named as QML sees it (the value's name).
template <class E>
std::optional<E> enumNamed(const QString& name) {
  // The index of the matching name is cast straight to the enum, so kValues has to list the names
  // in the order of the enumerators, counted from zero. The match is exact, including case.
  for (std::size_t i = 0; i < EnumInfo<E>::kCount; ++i)
    if (name == QLatin1String(EnumInfo<E>::kValues[i]))
      return static_cast<E>(i);
  return std::nullopt;
}

// A failure for an argument QML passed that the operation cannot use.
QFuture<void> badArgument(const QString& what) {
  // The refusal travels as a failed future instead of being thrown, so the From methods can hand
  // it to PendingCall::track just like a refusal from the core.
  return failedFuture<void>(VelException(what));
}

// One field of a record from its QML form. Returns false when the value
// does not fit the field's type.
template <class T>
bool fieldFrom(const QVariant& value, T& out) {
  // The order of the branches matters: bool is also an integral type, so it has to be caught here
  // before the integral branch would read it as a number.
  if constexpr (std::is_same_v<T, bool>) {
    // Only a real bool is taken. QVariant would also convert 1 or "true", and the check on the
    // type id keeps such values out.
    if (value.typeId() != QMetaType::Bool)
      return false;
    out = value.toBool();
    return true;
  } else if constexpr (std::is_same_v<T, QString>) {
    // Null is refused here instead of becoming an empty string; an empty string itself is
    // accepted. A number passes too, since QVariant can convert it to text.
    if (!value.canConvert<QString>() || value.isNull())
      return false;
    out = value.toString();
    return true;
  } else if constexpr (std::is_enum_v<T>) {
    const auto e = enumNamed<T>(value.toString());
    if (!e)
      return false;
    out = *e;
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok || number < static_cast<qlonglong>(std::numeric_limits<T>::min()) ||
        static_cast<qulonglong>(number) > static_cast<qulonglong>(std::numeric_limits<T>::max()))
      return false;
    out = static_cast<T>(number);
    return true;
  } else if constexpr (requires {
                         out.has_value();
                         out.reset();
                       }) {
    // For an optional field null is a value of its own and clears it. That differs from a key
    // missing in the map, for which recordFrom never calls this function and the old value stays.
    if (value.isNull() || !value.isValid()) {
      out.reset();
      return true;
    }
    // The contained type goes through the same rules again, so an optional enum still has to be a
    // known name. The temporary keeps out unchanged when the inner value does not fit.
    typename T::value_type inner{};
    if (!fieldFrom(value, inner))
      return false;
    out = std::move(inner);
    return true;
  } else {
    // The condition depends on T, so it is judged only when a record really has a field of a type
    // without a branch above. Then the build stops, instead of the field being skipped at run
    // time.
    static_assert(sizeof(T) == 0, "a record field that QML does not hand in");
  }
}

// A record from its QML form (the map `recordMap` makes): the fields the map
// names replace those of `base`; the others keep their values. None when a
// named field does not fit its type.
template <UiRecord R>
std::optional<R> recordFrom(const QVariantMap& map, R base) {
  // The flag is only ever lowered, so one misfit refuses the whole record even if later fields
  // fit. base is the function's own copy, and its half-changed state is dropped then. Keys in the
  // map that name no field are not looked at.
  bool ok = true;
  R::fields([&](auto /*type*/, auto member, const char* name) {
    const auto it = map.constFind(QString::fromLatin1(name));
    if (it != map.constEnd() && !fieldFrom(*it, base.*member))
      ok = false;
  });
  return ok ? std::optional<R>(std::move(base)) : std::nullopt;
}

}  // namespace

// ------------------------------------------- message, server and channel actions

QFuture<void> AppState::sendRaw(const QString& text, std::optional<qint64> channel,
                                std::optional<qint64> dm) {
  // After a send the next keystroke may announce typing at once.
  _lastTypingSentMs = kTypingNeverMs;
  // The channel wins when both targets are given.
  if (channel) {
    // The message reaches the history through its own event.
    return core().sendChannel(*channel, text).then(uiContext(), guarded(this, [this] {
                                                     _schedulePersist();
                                                   }));
  }
  // Unlike the channel case, no event is relied on here, so the thread list is reloaded and the
  // views are told by hand once the core has taken the message.
  if (dm) {
    // Direct messages are read from the core's cache: the views only need to
    // hear that it changed.
    return core().sendDm(*dm, text).then(uiContext(), guarded(this, [this, peer = *dm] {
                                           _reloadDmThreads();
                                           Q_EMIT dmChanged(peer);
                                           _notify();
                                           _schedulePersist();
                                         }));
  }
  // With neither target nothing is sent, yet the caller gets a finished future and not a failure.
  return doneFuture();
}

// There are three outcomes: a channel item with an id is deleted through the core, a direct item
// is withdrawn by sending a further message, and a channel item that has no id yet leaves only a
// scheduled save.
QFuture<void> AppState::deleteItem(std::optional<qint64> channel, std::optional<qint64> dm,
                                   const content::Item& item) {
  if (channel && item.id) {
    const qint64 c = *channel;
    const qint64 id = *item.id;
    return core().deleteMessage(c, id).then(
        uiContext(), guarded(this, [this, c, id] {
          // The history is looked up when the answer arrives, not when the call is made, so
          // messages that came in between are kept. Without the contains check a channel with no
          // loaded history would be given an empty one.
          if (_history.contains(c)) {
            QList<UiMessage> list = _history.value(c);
            list.removeIf([&](const UiMessage& m) { return m.id == id; });
            _setHistory(c, std::move(list));
          }
          _notify();
          _schedulePersist();
        }));
  }
  // The envelope goes out through sendRaw like any other message, so the thread reload, dmChanged
  // and the save come from there. It names the item by its key, as no server id is needed.
  if (dm) {
    // A direct conversation has no deletion on the server: the peer's fold
    // drops the item named by the envelope.
    return sendRaw(content::deleteMessage(item.key), std::nullopt, *dm);
  }
  _schedulePersist();
  return doneFuture();
}

// The pins are loaded afresh after the core has accepted. The last step only drops the loaded list
// to make the result void. If loading fails, the returned future fails although the pin itself was
// changed.
QFuture<void> AppState::setPinned(qint64 channel, qint64 message, bool on) {
  return core()
      .pin(channel, message, on)
      .then(uiContext(), guarded(this, [this, channel] { return loadPins(channel); }))
      .unwrap()
      .then(uiContext(), [](const QList<UiMessage>&) {});
}

QFuture<void> AppState::clearChat(std::optional<qint64> channel, std::optional<qint64> dm) {
  // Starting from a finished future lets the channel step below be chained in the same way with or
  // without a direct conversation. If clearing the conversation fails, that step is skipped and
  // the failure is passed on.
  QFuture<void> peerCleared = doneFuture();
  if (dm) {
    const qint64 peer = *dm;
    peerCleared = core().clearDm(peer).then(uiContext(), guarded(this, [this, peer] {
                                              _reloadDmThreads();
                                              _markDmRead(peer);
                                              Q_EMIT dmChanged(peer);
                                            }));
  }
  return peerCleared
      .then(uiContext(), guarded(this,
                                 [this, channel] {
                                   if (channel) {
                                     const qint64 c = *channel;
                                     // The highest id is searched for, so the order of the history
                                     // does not matter: ids 12, 40 and 31 give 40, and an empty
                                     // history gives 0. It has to be taken before the history is
                                     // emptied below.
                                     qint64 upTo = 0;
                                     for (const UiMessage& m : _history.value(c))
                                       upTo = std::max(upTo, m.id);
                                     // The device's cache forgets the channel up to what
                                     // was shown; nothing changes on the server.
                                     core().clearChannel(c, upTo);
                                     _setHistory(c, {});
                                     _setUnread(c, std::nullopt);
                                   }
                                   _notify();
                                   // Returning persist() instead of scheduling it makes the
                                   // caller's future wait for the save and carry its failure.
                                   return persist();
                                 }))
      .unwrap();
}

void AppState::sendTyping(std::optional<qint64> channel, std::optional<qint64> dm) {
  // A notice that cannot or need not go out is dropped silently, since typing has no result that a
  // caller could wait for.
  if (_serverTooOld || _signedOut || (!channel && !dm))
    return;
  const qint64 now = _services.clock->nowMs();
  // One time mark serves all chats: after a notice at time t, further ones are held back until t +
  // kTypingEveryMs. sendRaw puts the mark back to kTypingNeverMs when a message goes out.
  if (now - _lastTypingSentMs < kTypingEveryMs)
    return;
  // The mark is set before the core answers, so a failing notice also counts and is not tried
  // again on the next keystroke.
  _lastTypingSentMs = now;
  // At most one target is handed on, the channel if both are set. The empty handler swallows a
  // failure, so a lost notice never reaches the user.
  core().typing(channel, channel ? std::nullopt : dm).onFailed(uiContext(), guarded(this, [] {}));
}

void AppState::sendTyping(const QVariant& channel, const QVariant& dm) {
  sendTyping(idFrom(channel), idFrom(dm));
}

// The steps run strictly one after another, and a failure skips those that remain. What the core
// has already made is not taken back, so a failure midway can leave a server with only its
// divider.
QFuture<void> AppState::createServer(const QString& name) {
  return core()
      .createServer(name)
      .then(uiContext(),
            guarded(this,
                    [this](qint64 server) {
                      // The three flags at the end are everyone, announcement and forum, in the
                      // order createChannel below passes them; the one before the kind is
                      // historyVisible. So the divider has everyone off, while "general" has it
                      // on.
                      return core()
                          .createChannel(server, QStringLiteral("Text channels"), true,
                                         UiChannelKind::divider, false, false, false)
                          .then(uiContext(), guarded(this,
                                                     [this, server](qint64) {
                                                       return core().createChannel(
                                                           server, QStringLiteral("general"), true,
                                                           UiChannelKind::text, true, false, false);
                                                     }))
                          .unwrap()
                          .then(uiContext(),
                                guarded(this, [this](qint64) { return refreshServers(); }))
                          .unwrap()
                          .then(uiContext(),
                                guarded(this, [this, server] { return selectServer(server); }))
                          .unwrap()
                          .then(uiContext(), guarded(this, [this] { return persist(); }))
                          .unwrap();
                    }))
      .unwrap();
}

QFuture<void> AppState::createChannel(const QString& name, const NewChannel& kind) {
  // Without an open server there is nowhere to put the channel; the call ends as done and the core
  // is not asked.
  if (!_serverId)
    return doneFuture();
  return core()
      .createChannel(*_serverId, name, kind.historyVisible,
                     kind.divider ? UiChannelKind::divider : UiChannelKind::text, kind.everyone,
                     kind.announcement, kind.forum)
      .then(uiContext(), guarded(this,
                                 [this, divider = kind.divider](qint64 channel) {
                                   // The servers are read again first, so that the new channel is
                                   // in the list by the time it is selected.
                                   return refreshServers()
                                       .then(uiContext(), guarded(this,
                                                                  [this, divider, channel] {
                                                                    // A divider is only a heading and cannot be opened,
                                                                    // so the selection stays where it is. The save that
                                                                    // follows runs in both cases.
                                                                    if (divider)
                                                                      return doneFuture();
                                                                    return selectChannel(channel);
                                                                  }))
                                       .unwrap()
                                       .then(uiContext(),
                                             guarded(this, [this] { return persist(); }))
                                       .unwrap();
                                 }))
      .unwrap();
}

// The new channel's id is dropped: the channel shows up through the refreshed list, and the
// selection is not moved to it.
QFuture<void> AppState::createVoiceChannel(const QString& name) {
  if (!_serverId)
    return doneFuture();
  return core()
      .createVoiceChannel(*_serverId, name)
      .then(uiContext(), guarded(this, [this](qint64) { return refreshServers(); }))
      .unwrap();
}

QFuture<void> AppState::reorderChannels(const QList<qint64>& ids) {
  if (!_serverId)
    return doneFuture();
  const qint64 server = *_serverId;
  // This is a working copy; the new order becomes visible only when _setServers puts it back
  // below.
  QList<UiServer> list = servers();
  const auto entry =
      std::find_if(list.begin(), list.end(), [&](const UiServer& s) { return s.id == server; });
  if (entry != list.end()) {
    // Shown at once; the server's answer follows.
    QList<UiChannel> ordered;
    // The shown list is rebuilt from ids alone, so the caller has to name each channel of the
    // server once. With channels 5, 6, 7 the ids 7, 5, 6 reorder them, while 7, 5 would make
    // channel 6 vanish from view. Unknown ids are skipped.
    for (const qint64 id : ids) {
      const auto c = std::find_if(entry->channels.begin(), entry->channels.end(),
                                  [&](const UiChannel& ch) { return ch.id == id; });
      if (c != entry->channels.end())
        ordered << *c;
    }
    entry->channels = std::move(ordered);
    _setServers(list);
    _notify();
  }
  return core()
      .reorderChannels(server, ids)
      .then(uiContext(),
            guarded(this,
                    [this](QFuture<void> answer) {
                      // The continuation takes the future itself and not its result, so it also
                      // runs when the core refused. The future is finished by then:
                      // waitForFinished does not block, it only rethrows the stored exception.
                      try {
                        answer.waitForFinished();
                        return doneFuture();
                      } catch (...) {
                        // The server's own order comes back before the refusal is passed on.
                        const std::exception_ptr refusal = std::current_exception();
                        // Whether the refresh works or not, the caller gets the first refusal: the
                        // then step rethrows it after a success, and onFailed puts it in place of
                        // the refresh's own error. It is held in an exception_ptr because both run
                        // after this catch block has ended.
                        return refreshServers()
                            .then(uiContext(),
                                  guarded(this, [refusal] { std::rethrow_exception(refusal); }))
                            .onFailed(uiContext(), [refusal] { std::rethrow_exception(refusal); });
                      }
                    }))
      .unwrap();
}

QFuture<void> AppState::moveChannel(qint64 channel, int places) {
  QList<qint64> ids;
  // Only the open server is searched. With none open the list stays empty, the channel is not
  // found and nothing happens.
  if (const auto s = server())
    for (const UiChannel& c : s->channels)
      ids << c.id;
  const qsizetype from = ids.indexOf(channel);
  if (from < 0)
    return doneFuture();
  // A move past either end is ignored, not cut short. In the order 4, 8, 9, moving 8 by 1 gives 4,
  // 9, 8, while moving 9 by 1 would need position 3 and does nothing. A negative count moves
  // towards the front.
  const qsizetype to = from + places;
  if (to < 0 || to >= ids.size())
    return doneFuture();
  ids.move(from, to);
  return reorderChannels(ids);
}

// The member list, its place in _membersOrder and the mark in _membersFailed belong together and
// are dropped together. A server whose members are not held causes no signal.
void AppState::_forgetMembers(qint64 server) {
  if (_members.remove(server) > 0) {
    _membersOrder.removeAll(server);
    _membersFailed.remove(server);
    Q_EMIT membersChanged(server);
  }
}

// The members go once the core has accepted, before the list is read again. Home is selected at
// the end whichever server was open, but not if the refresh fails.
QFuture<void> AppState::deleteServer(qint64 server) {
  return core()
      .deleteServer(server)
      .then(uiContext(), guarded(this,
                                 [this, server] {
                                   _forgetMembers(server);
                                   return refreshServers();
                                 }))
      .unwrap()
      .then(uiContext(), guarded(this, [this] { selectHome(); }));
}

QFuture<QString> AppState::uploadImage(const QByteArray& bytes) {
  return core().uploadMedia(bytes);
}

// This and the other From methods are the forms for QML: they turn loose values into typed ones,
// call the typed operation and wrap its future in a PendingCall.
PendingCall* AppState::sendRawFrom(const QString& text, const QVariant& channel,
                                   const QVariant& dm) {
  return PendingCall::track(sendRaw(text, idFrom(channel), idFrom(dm)), this);
}

PendingCall* AppState::deleteItemFrom(const QVariant& channel, const QVariant& dm,
                                      const QString& key, const QVariant& id) {
  // Only the key and the id are filled in, because deleteItem reads nothing else of the item. A
  // field added to its logic has to be passed in here as well.
  content::Item item;
  item.key = key;
  item.id = idFrom(id);
  return PendingCall::track(deleteItem(idFrom(channel), idFrom(dm), item), this);
}

PendingCall* AppState::setPinnedFrom(qint64 channel, qint64 message, bool on) {
  return PendingCall::track(setPinned(channel, message, on), this);
}

PendingCall* AppState::clearChatFrom(const QVariant& channel, const QVariant& dm) {
  return PendingCall::track(clearChat(idFrom(channel), idFrom(dm)), this);
}

PendingCall* AppState::createServerFrom(const QString& name) {
  return PendingCall::track(createServer(name), this);
}

PendingCall* AppState::createChannelFrom(const QString& name, const QVariantMap& options) {
  NewChannel kind;
  // An option that is not named keeps the default from NewChannel. The reading is looser than in
  // fieldFrom: toBool also converts numbers and strings.
  auto flag = [&](const char* key, bool& out) {
    const auto it = options.constFind(QLatin1String(key));
    if (it != options.constEnd())
      out = it->toBool();
  };
  flag("announcement", kind.announcement);
  flag("divider", kind.divider);
  flag("everyone", kind.everyone);
  flag("forum", kind.forum);
  flag("historyVisible", kind.historyVisible);
  return PendingCall::track(createChannel(name, kind), this);
}

PendingCall* AppState::createVoiceChannelFrom(const QString& name) {
  return PendingCall::track(createVoiceChannel(name), this);
}

PendingCall* AppState::reorderChannelsFrom(const QVariantList& ids) {
  return PendingCall::track(reorderChannels(idsFrom(ids)), this);
}

PendingCall* AppState::moveChannelFrom(qint64 channel, int places) {
  return PendingCall::track(moveChannel(channel, places), this);
}

PendingCall* AppState::deleteServerFrom(qint64 server) {
  return PendingCall::track(deleteServer(server), this);
}

PendingCall* AppState::uploadImageFrom(const QByteArray& bytes) {
  // An upload ends with an id, so track is also given a function that turns this result into a
  // QVariant.
  return PendingCall::track(uploadImage(bytes), this,
                            [](const QString& id) { return QVariant(id); });
}

// ------------------------------------------------- people, profile and moments

QFuture<void> AppState::addFriend(qint64 user) {
  return core()
      .addFriend(user)
      .then(uiContext(), guarded(this, [this] { return refreshFriends(); }))
      .unwrap();
}

QFuture<void> AppState::addFriendByHandle(const QString& handle) {
  // The handle is brought to the bare lower-case form before the lookup: " @Sky_1 " becomes
  // "sky_1". Only the first @ is taken out.
  QString bare = handle.trimmed().toLower();
  if (const auto at = bare.indexOf(QLatin1Char('@')); at >= 0)
    bare.remove(at, 1);
  return core()
      .findUser(bare)
      .then(uiContext(), guarded(this,
                                 [this](qint64 user) {
                                   // One's own account is recognised only after the lookup, by its
                                   // id. Throwing inside the continuation fails the returned
                                   // future, so the text reaches the caller like a refusal from
                                   // the core.
                                   if (user == _myId)
                                     throw VelException(QStringLiteral("That's you!"));
                                   return addFriend(user);
                                 }))
      .unwrap();
}

QFuture<void> AppState::removeFriend(qint64 user) {
  return core()
      .removeFriend(user)
      .then(uiContext(), guarded(this, [this] { return refreshFriends(); }))
      .unwrap();
}

QFuture<void> AppState::block(qint64 user) {
  return core()
      .block(user)
      .then(uiContext(), guarded(this,
                                 [this, user] {
                                   // The block is entered before the friends are read again, so it
                                   // holds in the state even if that refresh fails; only the final
                                   // _notify is skipped then.
                                   _blocked.insert(user);
                                   Q_EMIT blockedChanged();
                                   return refreshFriends();
                                 }))
      .unwrap()
      .then(uiContext(), guarded(this, [this] { _notify(); }));
}

QFuture<void> AppState::unblock(qint64 user) {
  return core().unblock(user).then(uiContext(), guarded(this, [this, user] {
                                     _blocked.remove(user);
                                     Q_EMIT blockedChanged();
                                     _notify();
                                   }));
}

QFuture<void> AppState::createGroup(const QString& name, const QList<qint64>& members) {
  return core()
      .createGroup(name, members)
      .then(uiContext(),
            guarded(this,
                    [this](qint64 group) {
                      // A group is opened through the same list and selection as a server, with
                      // its id used as a server id. The list has to be refreshed first for
                      // server() to find the group below.
                      return refreshServers()
                          .then(uiContext(),
                                guarded(this, [this, group] { return selectServer(group); }))
                          .unwrap()
                          .then(uiContext(), guarded(this, [this] {
                                  // A group opens on its first channel, whatever its kind.
                                  const auto s = server();
                                  if (s && !s->channels.isEmpty())
                                    _channelId = s->channels.front().id;
                                  else
                                    _channelId.reset();
                                  _chatOpen = true;
                                  // The models are brought in line after the fields are set and
                                  // before selectionChanged, so that listeners find them matching
                                  // the new selection.
                                  _syncSelectionModels();
                                  Q_EMIT selectionChanged();
                                  _notify();
                                }));
                    }))
      .unwrap();
}

QFuture<void> AppState::setPresence(UiPresence presence) {
  // The core takes a whole profile, so the presence is changed in a copy of the current one.
  // Before that profile is known there is nothing to copy, and the call ends as done.
  if (!_me)
    return doneFuture();
  return saveProfile(ProfileCopy::copyWith(*_me, presence));
}

QFuture<void> AppState::saveProfile(const UiProfile& profile) {
  return core().setProfile(profile).then(
      uiContext(), guarded(this, [this, profile] {
        _me = profile;
        // My profile is asked for again, with or
        // without a server.
        const QString mine = QString::number(_myId) + QLatin1Char(':');
        // The colon in the prefix keeps other ids apart: for id 12, "12:" matches the key "12:7"
        // but not "123:7". erase returns the next entry, so the iterator is advanced by hand only
        // when nothing was erased.
        for (auto it = _profileCache.begin(); it != _profileCache.end();) {
          if (it.key().startsWith(mine))
            it = _profileCache.erase(it);
          else
            ++it;
        }
        Q_EMIT meChanged();
        _notify();
      }));
}

QFuture<void> AppState::savePrivacy(UiAudience dms, UiAudience requests) {
  return core()
      .setPrivacy(dms, requests)
      .then(uiContext(), guarded(this, [this](const UiPrivacy& stored) {
              // What is kept is the core's answer, not the values asked for, so the state follows
              // what was really stored.
              _privacy = stored;
              _notify();
            }));
}

QFuture<void> AppState::postMoment(const QString& text,
                                   const std::optional<content::Attachment>& attachment) {
  // The channel for the own moments is asked for once and then remembered. Later posts start from
  // a finished future, which lets both cases share the chain below. A failed request remembers
  // nothing, so the next post asks again.
  QFuture<qint64> channel = _myMomentsChannel ? doneFuture(*_myMomentsChannel)
                                              : core().myMomentsChannel().then(
                                                    uiContext(), guarded(this, [this](qint64 id) {
                                                      _myMomentsChannel = id;
                                                      return id;
                                                    }));
  content::TextOptions options;
  if (attachment)
    options.attachments = {*attachment};
  const QString message = content::textMessage(text, options);
  return channel
      .then(uiContext(),
            guarded(this, [this, message](qint64 id) { return core().sendChannel(id, message); }))
      .unwrap()
      .then(uiContext(), guarded(this, [this] { return loadMoments(); }))
      .unwrap();
}

QFuture<void> AppState::reactToMoment(const UiMoments& entry, const content::Item& item,
                                      const QString& emoji) {
  // A reaction is itself a message in the moments channel that points at the item by its key. Only
  // entry.channel and item.key are read, which is why reactToMomentFrom fills in just these two.
  return core().sendChannel(entry.channel, content::reaction(item.key, emoji, true));
}

void AppState::markMomentsSeen(const UiMoments& entry) {
  const Json* stored = _settings.value(pref::seenMoments);
  // The stored object is copied before it is changed, which keeps the marks of other channels. A
  // missing setting, or one that is not an object, starts as an empty object.
  Json seen = stored != nullptr && stored->is_object() ? *stored : Json::object();
  // Keys of a JSON object are text, so the channel id is written as decimal digits: channel 42
  // last active at 1000 is kept as "42": 1000. An earlier mark for the same channel is
  // overwritten.
  seen[std::to_string(entry.channel)] = entry.lastAtMs;
  _settings.set(pref::seenMoments, std::move(seen));
  Q_EMIT momentsChanged();
  _notify();
}

void AppState::markMomentsSeen(const QVariantMap& entry) {
  // A map that does not fit the record is dropped without a word, and no mark is changed. With a
  // typed record the call goes to the other overload, so it does not recurse.
  if (const auto moments = recordFrom(entry, UiMoments{}))
    markMomentsSeen(*moments);
}

PendingCall* AppState::addFriendFrom(qint64 user) {
  return PendingCall::track(addFriend(user), this);
}

PendingCall* AppState::addFriendByHandleFrom(const QString& handle) {
  return PendingCall::track(addFriendByHandle(handle), this);
}

PendingCall* AppState::removeFriendFrom(qint64 user) {
  return PendingCall::track(removeFriend(user), this);
}

PendingCall* AppState::blockFrom(qint64 user) {
  return PendingCall::track(block(user), this);
}

PendingCall* AppState::unblockFrom(qint64 user) {
  return PendingCall::track(unblock(user), this);
}

PendingCall* AppState::createGroupFrom(const QString& name, const QVariantList& members) {
  return PendingCall::track(createGroup(name, idsFrom(members)), this);
}

PendingCall* AppState::setPresenceFrom(const QString& presence) {
  const auto value = enumNamed<UiPresence>(presence);
  if (!value)
    return PendingCall::track(badArgument(QStringLiteral("no such presence: ") + presence), this);
  return PendingCall::track(setPresence(*value), this);
}

PendingCall* AppState::saveProfileFrom(const QVariantMap& profile) {
  // The current profile is the base, so QML may hand in only the fields it changed. While no
  // profile is known, the defaults of UiProfile fill the gaps.
  const auto record = recordFrom(profile, _me.value_or(UiProfile{}));
  if (!record)
    return PendingCall::track(badArgument(QStringLiteral("the profile does not fit")), this);
  return PendingCall::track(saveProfile(*record), this);
}

PendingCall* AppState::savePrivacyFrom(const QString& dms, const QString& requests) {
  const auto d = enumNamed<UiAudience>(dms);
  const auto r = enumNamed<UiAudience>(requests);
  // Both names are checked before anything is sent, so one unknown name leaves both settings as
  // they were.
  if (!d || !r)
    return PendingCall::track(badArgument(QStringLiteral("no such audience")), this);
  return PendingCall::track(savePrivacy(*d, *r), this);
}

PendingCall* AppState::postMomentFrom(const QString& text, const QVariant& attachment) {
  std::optional<content::Attachment> file;
  if (attachment.isValid() && !attachment.isNull()) {
    // content::Attachment reads the other JSON library's values, so the Qt map is carried across
    // as compact JSON text and parsed again.
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(attachment.toMap()))
                                .toJson(QJsonDocument::Compact);
    // The last argument turns exceptions off: text that could not be parsed would give a discarded
    // value instead of throwing. The refusal then depends on fromJson returning no attachment.
    file = content::Attachment::fromJson(Json::parse(json.toStdString(), nullptr, false));
    if (!file)
      return PendingCall::track(badArgument(QStringLiteral("the attachment does not fit")), this);
  }
  return PendingCall::track(postMoment(text, file), this);
}

PendingCall* AppState::reactToMomentFrom(qint64 channel, const QString& itemKey,
                                         const QString& emoji) {
  UiMoments entry;
  entry.channel = channel;
  content::Item item;
  item.key = itemKey;
  return PendingCall::track(reactToMoment(entry, item, emoji), this);
}

// ---- for the root screens

void AppState::requestSignOut() {
  // This only passes the wish on as a signal; the state is not changed here. Once signed out,
  // further requests are ignored.
  if (!_signedOut)
    Q_EMIT signOutRequested();
}

// ---- for the panes screens

qint64 AppState::nowMs() const {
  return _services.clock->nowMs();
}

// ---- for the home screens

void AppState::goPhoneTab(int tab) {
  switch (tab) {
    case 0:
      selectHome();
      return;
    case 1: {
      // Outside the messages context (home, or a space): back to it.
      const bool inMessages = !_homeOpen && (!_serverId || inGroup());
      // Someone already among the direct messages or in a group keeps the selection, and only the
      // open chat closes. With home open, or a server that is not a group, the selection is
      // emptied first.
      if (!inMessages) {
        _homeOpen = false;
        _serverId.reset();
        _channelId.reset();
        _syncSelectionModels();
        _schedulePersist();
      }
      closeChat();
      return;
    }
    case 2: {
      // This tab keeps a selected server, but not a group or a direct conversation.
      const bool dropServer = !_serverId || inGroup();
      // This has to be worked out before the fields are overwritten below. With home closed and
      // neither server nor channel set it is false, which saves a needless sync and save. With
      // home open it is true even if the server stays.
      const bool changes = _homeOpen || (dropServer && (_serverId || _channelId));
      _homeOpen = false;
      if (dropServer) {
        _serverId.reset();
        _channelId.reset();
      }
      if (changes) {
        _syncSelectionModels();
        _schedulePersist();
      }
      closeChat();
      return;
    }
    // This tab only starts loading and leaves the selection alone. The future is dropped on
    // purpose, so a failure is not reported from here.
    case 3:
      (void)loadMoments();
      return;
    default:
      return;
  }
}

void AppState::refreshMoments() {
  (void)loadMoments();
}

// The first steps match deleteServer, but the end differs: the selection is emptied through
// selectServer, and the returned future waits for that too.
QFuture<void> AppState::leaveServer(qint64 server) {
  return core()
      .leaveServer(server)
      .then(uiContext(), guarded(this,
                                 [this, server] {
                                   _forgetMembers(server);
                                   return refreshServers();
                                 }))
      .unwrap()
      .then(uiContext(), guarded(this, [this] { return selectServer(std::nullopt); }))
      .unwrap();
}

PendingCall* AppState::leaveServerFrom(qint64 server) {
  return PendingCall::track(leaveServer(server), this);
}

PendingCall* AppState::joinRoomFrom(qint64 channel) {
  return PendingCall::track(calls().joinRoom(channel), this);
}

// ---- for the composer screens

const Settings& AppState::composerSettings() const {
  return _settings;
}

// The caller gets a share in the ownership, so the clock stays alive for as long as it is held.
std::shared_ptr<Clock> AppState::composerClock() const {
  return _services.clock;
}

// ---- for the chat screens

const ModEngine& AppState::modEngine() const {
  // The engine is reached through the settings, and only a reference is handed out, so callers
  // must not keep it beyond the life of this state.
  return _settings.engine();
}

}  // namespace vel::app
