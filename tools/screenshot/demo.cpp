/*
 * Builds a small populated messenger world around an in-process test server, so that a screenshot
 * tool has chats, cards, attachments and calls to show. Demo::start registers the people, makes
 * the spaces and seeds them through the people's own sessions, then fills the map that ids()
 * returns; startCall builds on that finished world. The code is written as straight steps: await
 * and settle run the Qt event loop while they wait, so the states under test keep working on the
 * same thread. Order matters throughout: people join before their channel keys are awaited, and
 * keys are awaited before the messages that need them. Teardown runs the other way, states first
 * and the server last.
 */
#include "tools/screenshot/demo.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QLinearGradient>
#include <QMap>
#include <QMutex>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "app/bindings/api.hpp"
#include "app/calls/call_manager.hpp"
#include "app/calls/lazy_media.hpp"
#include "app/calls/webrtc/webrtc_media.hpp"
#include "app/codec/sound_codec_loader.hpp"
#include "app/content/content.hpp"
#include "app/desktop/app_links.hpp"
#include "app/services/secure_storage.hpp"
#include "app/services/session_store.hpp"
#include "app/services/settings.hpp"
#include "app/state/app_state.hpp"
#include "core/wire/client_msg.hpp"
#include "devserver/server.hpp"

namespace vel::app::demo {
namespace {

// The bound applies to one wait, not to the whole seeding: each await and each settle starts its
// own thirty seconds.
constexpr int kStepMs = 30'000;

// Runs the event loop until the future finishes; throws when it does not
// within the bound.
template <class T>
T await(QFuture<T> future, const char* what) {
  // A finished future skips the loop. Otherwise a nested event loop waits instead of a blocking
  // call, because work that has to run on this thread could never finish while the thread is
  // blocked.
  if (!future.isFinished()) {
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a future that finishes early destroys the loop
    // and the pending timeout with it.
    QTimer::singleShot(kStepMs, &loop, &QEventLoop::quit);
    // Set after the connection is made, so the finished signal cannot be missed. If the future
    // completes in the meantime, the watcher still reports it through the event loop, and exec()
    // returns.
    watcher.setFuture(future);
    loop.exec();
  }
  // The loop quits in the same way for a finished future and for the timeout, so the future is
  // asked again to tell them apart.
  if (!future.isFinished())
    throw std::runtime_error(std::string("the demo step \"") + what + "\" did not finish");
  try {
    // A void future has no result to return, but waitForFinished() still rethrows a stored
    // exception, so failures of void steps are reported like the others.
    if constexpr (std::is_void_v<T>) {
      future.waitForFinished();
    } else {
      return future.result();
    }
  } catch (const std::exception& e) {
    // The step's name is added because the inner message alone does not tell which of the many
    // seeding calls failed.
    throw std::runtime_error(std::string("the demo step \"") + what + "\" failed: " + e.what());
  }
}

// Runs the event loop until the condition holds; a condition that never
// holds is reported and the demo goes on with what it has.
void settle(const std::function<bool()>& done, const char* what) {
  QDeadlineTimer deadline(kStepMs);
  // The condition is tested before the deadline, so one that already holds costs nothing, and one
  // that came true during the last round of events still counts even if time has run out.
  while (!done()) {
    if (deadline.hasExpired()) {
      std::fprintf(stderr, "qml_screenshot: the demo gave up waiting for %s\n", what);
      return;
    }
    // Processes what is pending for at most 50 ms and returns sooner when nothing is, so the
    // condition is polled often and the deadline is checked between rounds.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
}

// Holds its entries only as long as the object lives, so a demo run leaves no stored secrets
// behind. Each of the four operations takes the mutex for its whole body, which allows calls from
// several threads.
class MemoryStorage final : public SecureStorage {
 public:
  std::optional<QString> read(const QString& key) override {
    QMutexLocker lock(&_mutex);
    // Checked separately because value() would answer an empty string for a missing key, which
    // could not be told from a stored empty one.
    if (!_entries.contains(key))
      return std::nullopt;
    return _entries.value(key);
  }
  void write(const QString& key, const QString& value) override {
    QMutexLocker lock(&_mutex);
    // Writing an existing key replaces its value.
    _entries.insert(key, value);
  }
  void remove(const QString& key) override {
    QMutexLocker lock(&_mutex);
    _entries.remove(key);
  }
  QStringList keys() override {
    QMutexLocker lock(&_mutex);
    return _entries.keys();
  }

 private:
  QMutex _mutex;
  QMap<QString, QString> _entries;
};

// The signed-in user's side of the app: files in a folder of its own,
// preferences and the state.
// The calls' engine of a demo person: the synthetic microphone and camera
// over 127.0.0.1 only, made on the first call.
std::shared_ptr<MediaStack> demoMedia(double toneHz) {
  // The factory runs later, when the lazy stack first needs an engine, so it captures the tone by
  // value. A person who takes part in no call never starts a WebRTC engine.
  return std::make_shared<LazyMediaStack>([toneHz]() -> std::shared_ptr<MediaStack> {
    WebRtcOptions options;
    options.loopbackOnly = true;
    options.toneHz = toneHz;
    options.videoDevice = WebRtcOptions::VideoDevice::synthetic;
    return std::make_shared<WebRtcMediaStack>(options);
  });
}

// Bundles one session with the store, settings, links and state that work on it. It serves mira
// for the whole demo and the others only once they take part in a call. The tone tells the
// synthetic microphones apart: mira keeps the default 440 Hz, while startCall gives the others
// different ones.
struct SignedIn {
  SignedIn(const MessengerAppImpl& session, const QString& url, const QString& folder,
           double toneHz = 440)
      : core(session),
        store(std::make_shared<SessionStore>(folder, std::make_shared<MemoryStorage>())),
        settings(store),
        key(32, '\x07') {
    // Loaded before the state is built, since the state receives a pointer to these settings.
    settings.load();
    AppStateServices services;
    services.settings = &settings;
    services.links = &links;
    services.media = demoMedia(toneHz);
    state = std::make_unique<AppState>(core, url, *store, key, services);
  }

  // The declaration order is also the lifetime order. The state comes last, so it is built after
  // the objects it is given and destroyed before them; moving it up would leave it with pointers
  // to settings and links that are already gone.
  MessengerAppImpl core;
  std::shared_ptr<SessionStore> store;
  Settings settings;
  AppLinks links;
  QByteArray key;
  std::unique_ptr<AppState> state;
};

// The item key of a message text made by the content builders.
QString keyOf(const QString& text) {
  // Text that decodes to no envelope gives an empty key, so the callers here pass only texts that
  // came from a content builder, not plain strings.
  const auto env = content::decodeEnv(text);
  return env ? QString::fromStdString((*env)["k"].get<std::string>()) : QString();
}

// For the chat view: a busy stretch of "general" (three authors taking
// turns, a reply and a thread) and a forum channel "ideas" with posts, one
// of them answered. `waitForKeys` waits until the others can read a new
// channel. Answers the forum's id, once mira's state lists it.
qint64 seedChatView(AppState& state, const MessengerAppImpl& mine, const MessengerAppImpl& jonas,
                    const MessengerAppImpl& ava, qint64 studio, qint64 general,
                    const std::function<void(qint64)>& waitForKeys) {
  // Each send is awaited before the next one starts. That fixes the order of the conversation even
  // though three separate sessions write to it.
  auto say = [](const MessengerAppImpl& who, qint64 channel, const QString& text) {
    await(who.sendChannel(channel, text), "send a message");
  };
  // The built text is kept in a variable because the reply below must quote the key inside the
  // very text that was sent. The plan, the forum post, the poll, the event and the game are
  // handled the same way.
  const QString question =
      content::textMessage(QStringLiteral("Which header do we keep for the landing page?"));
  say(mine, general, question);
  say(jonas, general, QStringLiteral("The second one. It reads better on small screens."));
  say(jonas, general, QStringLiteral("Though the first has the nicer photo."));
  content::TextOptions reply;
  reply.replyTo = keyOf(question);
  say(ava, general,
      content::textMessage(QStringLiteral("Second, with the photo from the first?"), reply));
  const QString plan = content::textMessage(
      QStringLiteral("Plan for Friday: crits at 10, lunch at 12:30, then the print run. "
                     "Shout if something clashes."));
  say(mine, general, plan);
  content::TextOptions thread;
  thread.thread = keyOf(plan);
  say(jonas, general, content::textMessage(QStringLiteral("Works for me"), thread));
  say(ava, general, content::textMessage(QStringLiteral("I'll bring the paper samples"), thread));
  say(ava, general, QStringLiteral("Also: the printer is booked from 2 to 4."));
  say(mine, general, QStringLiteral("Perfect, thanks both!"));
  // A custom emoji of the studio (a teal disc with a wave), used alone and
  // inside a sentence.
  QImage mark(64, 64, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it is cleared before the disc is painted; the area
  // around the disc stays transparent.
  mark.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the image before the image
    // is saved.
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1F, 0x6F, 0x6B));
    p.drawEllipse(4, 4, 56, 56);
    p.setPen(QPen(QColor(0xE9, 0xDC, 0xC4), 7, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
    // at 200 and spanning 140 degrees ends at 340 and passes 270, the bottom, so the stroke is a
    // curve that opens upwards.
    p.drawArc(14, 18, 36, 28, 200 * 16, 140 * 16);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  mark.save(&buffer, "PNG");
  const QString wave = await(mine.uploadMedia(png), "upload an emoji picture");
  await(mine.addEmoji(studio, QStringLiteral("wave"), wave, false), "add a custom emoji");
  // The emoji went in through the session, so the state loads the list itself before the messages
  // that use the name arrive.
  await(state.loadEmojis(studio), "load the studio's emoji");
  say(ava, general, QStringLiteral(":wave:"));
  say(mine, general, QStringLiteral("Welcome back :wave: the brand board is pinned"));
  // Formatted text: inline styles, a link, a code block and spoilers.
  say(jonas, general,
      QStringLiteral("**Export settings** for the print run: _CMYK_, ~~RGB~~, and `300 dpi`. "
                     "Notes at https://example.com/print-guide, see *page 2*."));
  say(jonas, general,
      QStringLiteral("The palette as tokens:\n```css\n:root {\n  --teal: #1f6f6b;\n"
                     "  --sand: #e9dcc4; /* accents only */\n}\n```"));
  content::TextOptions mentioned;
  mentioned.mentions = {mine.userId(), jonas.userId()};
  say(ava, general,
      content::textMessage(
          QStringLiteral("@mira @jonas Friday's surprise: ||a **cake** from the bakery|| 🎂"),
          mentioned));

  // The last argument sets the forum apart: "critique" is created with the same flags except for
  // false there.
  const qint64 forum = await(mine.createChannel(studio, QStringLiteral("ideas"), true,
                                                UiChannelKind::text, true, false, true),
                             "create the ideas forum");
  // jonas and ava both post in the forum below, so both need its key first.
  waitForKeys(forum);
  content::TextOptions titled;
  titled.title = QStringLiteral("A shared colour library");
  const QString library = content::textMessage(
      QStringLiteral("One place for every swatch we use, with names and where they belong."),
      titled);
  say(mine, forum, library);
  titled.title = QStringLiteral("Monthly show and tell");
  say(jonas, forum,
      content::textMessage(QStringLiteral("Ten minutes each, anything goes: side projects too."),
                           titled));
  say(ava, forum, QStringLiteral("Could we get a second monitor for the print corner?"));
  content::TextOptions answer;
  // Both answers carry the key of the first post, so they belong to that post, while the other two
  // posts stay unanswered.
  answer.thread = keyOf(library);
  say(ava, forum, content::textMessage(QStringLiteral("Yes please, with contrast notes"), answer));
  say(jonas, forum,
      content::textMessage(QStringLiteral("I can start from the brand board"), answer));
  // The forum was created through mira's session and not through her state, so the state is told
  // to fetch its list again before the id is handed out.
  await(state.refreshServers(), "list the ideas forum");
  return forum;
}

}  // namespace

// What the chat tools show: a few pins in the studio's general channel and
// messages about the logo in channels and a direct conversation, for the
// pins list and the message search.
// A painted picture for the demo's emoji, sticker and link card: a
// gradient with a disc, as PNG.
static QByteArray demoPicture(QSize size, QColor from, QColor to) {
  // The shapes scale with the size. For 960 by 600 the corner radius is 100, and the disc has
  // radius 150 around the point (672, 270). The picture therefore looks alike as a square emoji
  // and as a wide card.
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), size.height() / 6.0,
                            size.height() / 6.0);
    painter.setBrush(QColor(255, 255, 255, 200));
    const double r = std::min(size.width(), size.height()) / 4.0;
    painter.drawEllipse(QPointF(size.width() * 0.7, size.height() * 0.45), r, r);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// For the message cards: in "critique" a poll with votes, an event with
// answers, a game under way and a link card with a picture, reactions with
// a server emoji; the studio gets an emoji and two stickers for the pickers.
static void seedCards(AppState& state, const MessengerAppImpl& mine, const MessengerAppImpl& jonas,
                      const MessengerAppImpl& ava, qint64 studio, qint64 critique) {
  auto say = [critique](const MessengerAppImpl& who, const QString& text) {
    await(who.sendChannel(critique, text), "send a card");
  };
  const auto upload = [&](QSize size, QColor from, QColor to) {
    return await(mine.uploadMedia(demoPicture(size, from, to)), "upload a picture");
  };
  await(mine.addEmoji(studio, QStringLiteral("party"),
                      upload(QSize(96, 96), QColor(0xF4, 0x72, 0xB6), QColor(0xF5, 0x9E, 0x0B)),
                      false),
        "add an emoji");
  // The final true makes this a sticker where the call above passes false for an emoji. The name
  // matches the custom emoji that seedChatView adds to the same studio.
  await(mine.addEmoji(studio, QStringLiteral("wave"),
                      upload(QSize(320, 320), QColor(0x22, 0xD3, 0xEE), QColor(0x6C, 0x7C, 0xFF)),
                      true),
        "add a sticker");
  await(mine.addEmoji(studio, QStringLiteral("sunset"),
                      upload(QSize(320, 320), QColor(0xF8, 0x71, 0x71), QColor(0xA7, 0x8B, 0xFA)),
                      true),
        "add a sticker");
  await(state.loadEmojis(studio), "load the studio's emoji");

  const QString poll = content::pollMessage(
      QStringLiteral("Lunch on Friday: tacos or ramen?"),
      {QStringLiteral("Tacos"), QStringLiteral("Ramen"), QStringLiteral("Something else")}, false);
  say(ava, poll);
  // Votes refer to the poll by its key and name options by position. jonas and mira choose 0 and
  // ava chooses 1, so the card shows a two to one lead and a third option without votes.
  say(jonas, content::voteMessage(keyOf(poll), {0}));
  say(ava, content::voteMessage(keyOf(poll), {1}));
  say(mine, content::voteMessage(keyOf(poll), {0}));

  // Counted from the present, so the event lies ahead whenever the demo runs. The cast is needed
  // because the tick of system_clock differs between platforms, while the content builder is given
  // microseconds.
  const auto soon = std::chrono::time_point_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now() + std::chrono::hours(27));
  const QString event =
      content::eventMessage(QStringLiteral("Critique night"), soon, QStringLiteral("Studio B"));
  say(jonas, event);
  say(jonas, content::rsvpMessage(keyOf(event), QStringLiteral("yes")));
  say(ava, content::rsvpMessage(keyOf(event), QStringLiteral("yes")));
  say(mine, content::rsvpMessage(keyOf(event), QStringLiteral("maybe")));

  const QString game = content::gameMessage();
  say(mine, game);
  // The moves alternate between mira and jonas, and each is awaited, so they arrive in turn. Three
  // moves leave the game open.
  say(mine, content::gameMove(keyOf(game), 4));
  say(jonas, content::gameMove(keyOf(game), 0));
  say(mine, content::gameMove(keyOf(game), 8));

  content::TextOptions link;
  // The card's title, description and picture are made here and travel with the message; no page
  // is fetched to build it.
  link.link = content::LinkCard{
      QStringLiteral("https://type.example.org/grids"),
      QStringLiteral("Grids that breathe: spacing for icon sets"),
      QStringLiteral("How a 24-pixel grid with 2-pixel strokes keeps a large icon family "
                     "consistent, with examples from three studios."),
      QStringLiteral("Type & Grid"),
      demoPicture(QSize(880, 400), QColor(0x34, 0xD3, 0x99), QColor(0x20, 0x66, 0x94))};
  const QString linked =
      content::textMessage(QStringLiteral("https://type.example.org/grids worth a read"), link);
  say(jonas, linked);
  // This reaction names the emoji added at the top of this function, so that step has to come
  // first. With the two thumbs below, the message ends up with one ":party:" and two "👍".
  say(ava, content::reaction(keyOf(linked), QStringLiteral(":party:"), true));
  say(mine, content::reaction(keyOf(linked), QStringLiteral("👍"), true));
  say(ava, content::reaction(keyOf(linked), QStringLiteral("👍"), true));
}

// For the attachments: in "media" a picture, files (one whose name hides
// its extension behind a direction override) and voice messages.
static void seedAttachments(const MessengerAppImpl& jonas, const MessengerAppImpl& ava,
                            qint64 media, const QString& scratch) {
  auto send = [media](const MessengerAppImpl& who, QList<content::Attachment> attachments,
                      const QString& body = QString()) {
    content::TextOptions options;
    options.attachments = std::move(attachments);
    await(who.sendChannel(media, content::textMessage(body, options)), "send an attachment");
  };
  // Uploads the bytes first, then describes them: the reference and key come from the finished
  // upload, and the size is that of the bytes handed in. Width, height and duration are not filled
  // in here; the caller sets them where the kind needs them.
  auto upload = [](const MessengerAppImpl& who, const QString& kind, const QString& name,
                   const QString& mime, const QByteArray& bytes) {
    const UiUpload stored = await(who.uploadFile(bytes), "upload a file");
    content::Attachment a;
    a.kind = kind;
    a.name = name;
    a.mime = mime;
    a.size = bytes.size();
    a.id = stored.reference;
    a.key = stored.key;
    return a;
  };
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage::fromData(
        demoPicture(QSize(960, 600), QColor(0xF5, 0x9E, 0x0B), QColor(0xF4, 0x72, 0xB6)))
        .save(&buffer, "PNG");
  }
  content::Attachment picture =
      upload(ava, QStringLiteral("image"), QStringLiteral("moodboard.png"),
             QStringLiteral("image/png"), png);
  // These repeat the size the picture was painted with above, so the two must be changed together.
  picture.width = 960;
  picture.height = 600;
  send(ava, {picture}, QStringLiteral("The moodboard for the spring campaign"));
  // Only the size counts here: the nine header bytes and the padding make 2,400,009 bytes, which
  // gives the file card a size in megabytes.
  send(jonas, {upload(jonas, QStringLiteral("file"), QStringLiteral("brand-guide-2026.pdf"),
                      QStringLiteral("application/pdf"),
                      QByteArray("%PDF-1.4\n") + QByteArray(2'400'000, ' '))});
  // U+202E makes the text after it display from right to left, so the stored ending "gnp.exe"
  // reads as "exe.png" when it is shown unfiltered. This gives the attachment view such a name to
  // deal with.
  send(ava, {upload(ava, QStringLiteral("file"), QString(QChar(0x202E)) + QStringLiteral("gnp.exe"),
                    QStringLiteral("application/octet-stream"), QByteArray(48'213, 'x'))});
  // Voice messages: a few seconds of a soft chord, encoded as they are sent.
  const auto voice = [&](const MessengerAppImpl& who, double seconds) {
    const QString path = scratch + QStringLiteral("/voice.m4a");
    // Both voice messages use the same path, so the previous recording is removed and an empty
    // file put in its place before the encoder opens it.
    QFile::remove(path);
    {
      QFile f(path);
      f.open(QIODevice::WriteOnly);
    }
    const int rate = 44'100;
    std::vector<int16_t> pcm(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < pcm.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      // Two sines of amplitude 6000 add up to at most 12,000 either way, well inside the 16-bit
      // range, so the cast cannot overflow.
      pcm[i] = static_cast<int16_t>(
          6000 * (std::sin(2 * 3.14159265 * 262 * t) + std::sin(2 * 3.14159265 * 330 * t)));
    }
    SoundEncoder encoder(path, rate, 1, 64'000);
    encoder.write(pcm.data(), pcm.size());
    // The encoder must finish before the file is read back, or the upload would miss the end of
    // the recording.
    encoder.finish();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    content::Attachment a =
        upload(who, QStringLiteral("voice"), QStringLiteral("Voice message.m4a"),
               QStringLiteral("audio/mp4"), f.readAll());
    // The duration is given in milliseconds: 7.4 seconds become 7400.
    a.duration = static_cast<qint64>(seconds * 1000);
    send(who, {a});
  };
  voice(jonas, 7.4);
  // Longer than a minute, 1:05, so that a length with minutes is shown next to the short one.
  voice(ava, 65.4);
}

static void seedChatTools(AppState& state, const MessengerAppImpl& jonas,
                          const MessengerAppImpl& ava, qint64 general, qint64 critique,
                          qint64 miraId) {
  auto say = [](const MessengerAppImpl& who, qint64 channel, const QString& text) {
    await(who.sendChannel(channel, text), "send a message");
  };
  say(jonas, critique, QStringLiteral("Logo v3 is in the drive, the kerning is tighter now"));
  say(ava, general, QStringLiteral("Can we try the logo on a dark background too?"));
  await(jonas.sendDm(miraId, QStringLiteral("The logo files are in the shared folder")),
        "jonas sends the logo files");
  // The pins are chosen from the state's own history, so it has to be loaded first. Messages are
  // recognised by their opening words or their envelope, because the sending code does not keep
  // their ids.
  await(state.loadHistory(general), "load general");
  for (const UiMessage& m : state.history().value(general)) {
    const QString preview = content::preview(m.text);
    const auto env = content::decodeEnv(m.text);
    // The object check comes first because value() throws on JSON that is not an object. With the
    // empty default, an envelope without a "t" simply does not match.
    const bool event = env && env->is_object() && env->value("t", std::string()) == "ev";
    if (preview.startsWith(QStringLiteral("Morning all")) ||
        preview.startsWith(QStringLiteral("Love the colours")) || event)
      await(state.setPinned(general, m.id, true), "pin a message");
  }
}

// Everything the demo owns. The folder is declared first and is therefore removed last, after the
// stores that keep their files in it.
struct Demo::Parts {
  QTemporaryDir dir;
  std::unique_ptr<devserver::TestServer> server;
  QString url;
  std::map<QString, MessengerAppImpl> people;  // the others, online
  std::unique_ptr<SignedIn> me;
  // The others with a state of their own, made for a call.
  std::map<QString, std::unique_ptr<SignedIn>> callers;
  QVariantMap ids;

  // Makes a person's state on first use and returns the same one afterwards, so the tone counts
  // only on the first call for a handle. The handle must still be in people; at() throws for lena
  // and theo once they have left.
  SignedIn& caller(const QString& handle, double toneHz) {
    auto& made = callers[handle];
    if (!made) {
      const QString folder = dir.filePath(handle);
      QDir().mkpath(folder);
      made = std::make_unique<SignedIn>(people.at(handle), url, folder, toneHz);
      await(made->state->start(), "start a caller's state");
    }
    return *made;
  }

  MessengerAppImpl join(const QString& handle) {
    auto session = await(MessengerApp::register_(url, handle), "register");
    people.emplace(handle, session);
    return session;
  }

  // A member's copy of a channel's key is wrapped by the owner's session
  // when the server asks for it; a message sent before that arrives
  // unreadable, so the seeding waits for it.
  void waitForKey(qint64 owner, qint64 channel, qint64 recipient) {
    settle(
        [&] {
          // The server's whole record of frames is searched on each poll, so an upload that
          // arrived before the wait began is found too.
          for (const devserver::ReceivedFrame& f : server->frames()) {
            const auto* upload = std::get_if<vel::wire::client_msg::UploadChannelKeys>(&f.msg());
            if (f.user != owner || upload == nullptr || upload->channel != channel)
              continue;
            // One upload can carry wrapped keys for several members, so each recipient in it is
            // compared.
            for (const vel::wire::WrappedKey& key : upload->keys)
              if (key.recipient == recipient)
                return true;
          }
          return false;
        },
        qPrintable(
            QStringLiteral("the key of channel %1 for user %2").arg(channel).arg(recipient)));
  }
};

// Moments: jonas posts two, ava one and mira one of her own, and the state
// lists them.
static void seedMoments(AppState& state, const MessengerAppImpl& mine,
                        const MessengerAppImpl& jonas, const MessengerAppImpl& ava) {
  // The channel is looked up for the author of each post, as moments go to a channel of the
  // person's own.
  auto post = [](const MessengerAppImpl& who, const QString& text) {
    const qint64 channel = await(who.myMomentsChannel(), "find a moments channel");
    await(who.sendChannel(channel, content::textMessage(text)), "post a moment");
  };
  post(jonas, QStringLiteral("First snow on the ridge this morning"));
  post(jonas, QStringLiteral("Hot chocolate at the hut"));
  post(ava, QStringLiteral("New trail shoes, who's in for Sunday?"));
  post(mine, QStringLiteral("Logo sketches, round three"));
  await(state.loadMoments(), "load the moments");
}

Demo::Demo() : _parts(std::make_unique<Parts>()) {}
void Demo::finishSaves() {
  if (!_parts->me)
    return;
  // A save the screen started (a window without the focus counts as in the
  // background, which saves) finishes before the state goes, so that no
  // continuation of it outlives the application.
  const QFuture<void> saved = _parts->me->state->flushPersist();
  // The wait is bounded, so a save that hangs delays closing by ten seconds at most and is then
  // left without an error.
  const QDeadlineTimer deadline(10'000);
  while (!saved.isFinished() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // One more round delivers what the finished save has just queued.
  QCoreApplication::processEvents();
}

// Stages one of four call situations and returns when it is ready to be shown; another name
// throws. It needs a Demo that start() has filled. A settle that times out is only reported, so
// the call may then be shown incomplete.
void Demo::startCall(const QString& kind) {
  Parts& p = *_parts;
  CallManager& mine = p.me->state->calls();
  const qint64 jonas = p.people.at(QStringLiteral("jonas")).userId();
  if (kind == QLatin1String("ring")) {
    CallManager& theirs = p.caller(QStringLiteral("jonas"), 660).state->calls();
    await(theirs.startCall(p.me->core.userId(), true), "jonas calls mira");
    settle([&] { return mine.incoming().has_value(); }, "the ring at mira");
  } else if (kind == QLatin1String("outgoing")) {
    // This branch makes no state for jonas, so nothing here answers and the call stays outgoing.
    await(mine.startCall(jonas, false), "mira calls jonas");
  } else if (kind == QLatin1String("direct")) {
    CallManager& theirs = p.caller(QStringLiteral("jonas"), 660).state->calls();
    await(theirs.startCall(p.me->core.userId(), true), "jonas calls mira");
    // The caller's future finishing does not prove that the ring has reached mira, so her own
    // state is watched before she accepts.
    settle([&] { return mine.incoming().has_value(); }, "the ring at mira");
    await(mine.accept(true), "mira answers");
    settle(
        [&] {
          const auto call = mine.call();
          // The peers are checked for being empty before the first one is read, since the call can
          // exist before its peers do.
          if (!call || call->peers.empty())
            return false;
          const auto& peer = *call->peers.begin()->second;
          return peer.connected && peer.video && peer.videoStream;
        },
        "jonas's video");
  } else if (kind == QLatin1String("room")) {
    const qint64 voice = p.ids.value(QStringLiteral("voice")).toLongLong();
    const std::pair<const char*, double> others[] = {{"ava", 660}, {"kai", 880}, {"jonas", 550}};
    for (const auto& [handle, hz] : others) {
      CallManager& theirs = p.caller(QString::fromLatin1(handle), hz).state->calls();
      await(theirs.joinRoom(voice, true), "join the Lounge");
    }
    // mira joins last, when the three others are already in the room.
    await(mine.joinRoom(voice, true), "mira joins the Lounge");
    settle(
        [&] {
          const auto call = mine.call();
          // The count is checked first because all_of is true for an empty list, which would end
          // the wait before anyone had connected.
          if (!call || call->peers.size() < 3)
            return false;
          return std::all_of(call->peers.begin(), call->peers.end(), [](const auto& entry) {
            return entry.second->connected && entry.second->video && entry.second->videoStream;
          });
        },
        "the Lounge's video");
  } else {
    throw std::runtime_error("no demo call is called " + kind.toStdString());
  }
}

// States are disposed while their sessions and the server still exist, then the sessions go, and
// the server stops last. mira's part may be missing when start() failed early, hence the check.
Demo::~Demo() {
  for (auto& [handle, caller] : _parts->callers)
    caller->state->dispose();
  _parts->callers.clear();
  if (_parts->me)
    _parts->me->state->dispose();
  _parts->me.reset();
  _parts->people.clear();
  _parts->server.reset();
}

// The pointer is borrowed and valid only as long as the Demo. There is no check for a missing
// state, so this is for a Demo that start() has returned.
AppState* Demo::state() const {
  return _parts->me->state.get();
}
QVariantMap Demo::ids() const {
  return _parts->ids;
}

// The Demo is owned from the first line, so an exception from a later step runs the destructor and
// takes down whatever was built so far.
std::unique_ptr<Demo> Demo::start() {
  std::unique_ptr<Demo> demo(new Demo());
  Parts& p = *demo->_parts;
  if (!p.dir.isValid())
    throw std::runtime_error("no temporary folder for the demo");
  await(VelLib::init(), "load the core");
  // mira runs the demo's site: the admin panel shows its figures.
  devserver::ServerOptions options;
  options.site_admins = {"mira"};
  p.server = std::make_unique<devserver::TestServer>(options);
  p.url = QString::fromStdString(p.server->ws_url());

  const QString folder = p.dir.filePath(QStringLiteral("mira"));
  QDir().mkpath(folder);
  // mira is registered directly and not through join(), which keeps her out of people; loops over
  // people therefore reach only the others.
  p.me = std::make_unique<SignedIn>(
      await(MessengerApp::register_(p.url, QStringLiteral("mira")), "register mira"), p.url,
      folder);
  const MessengerAppImpl jonas = p.join(QStringLiteral("jonas"));
  const MessengerAppImpl ava = p.join(QStringLiteral("ava"));
  const MessengerAppImpl kai = p.join(QStringLiteral("kai"));
  // lena and theo join the studio and then leave the app (their sessions
  // end): the member list shows them offline.
  const qint64 lenaId = p.join(QStringLiteral("lena")).userId();
  const qint64 theoId = p.join(QStringLiteral("theo")).userId();
  const MessengerAppImpl& mine = p.me->core;
  const qint64 miraId = mine.userId();
  const qint64 jonasId = jonas.userId();
  const qint64 avaId = ava.userId();

  // Profiles with a few status lines.
  auto status = [](const MessengerAppImpl& who, const QString& name, const QString& text) {
    UiProfile profile;
    profile.username = name;
    profile.status = text;
    await(who.setProfile(profile), "set a profile");
  };
  status(mine, QStringLiteral("mira"), QStringLiteral("Sketching the new logo"));
  status(jonas, QStringLiteral("jonas"), QStringLiteral("Back at 3"));
  status(ava, QStringLiteral("ava"), QStringLiteral("Out on the trail"));

  // Friends: jonas and ava are friends, kai's request waits.
  await(jonas.addFriend(miraId), "jonas asks mira");
  await(ava.addFriend(miraId), "ava asks mira");
  await(mine.addFriend(jonasId), "mira accepts jonas");
  await(mine.addFriend(avaId), "mira accepts ava");
  await(kai.addFriend(miraId), "kai asks mira");

  AppState& state = *p.me->state;
  await(state.start(), "start mira's state");

  // mira's own space: the divider and "general" it starts with, then an
  // announcement channel, a channel with a topic, a second divider and a
  // voice channel.
  await(state.createServer(QStringLiteral("Design Studio")), "create Design Studio");
  // Creating a space through the state selects it and its first channel, so the ids are read from
  // the selection at once, before the next creation moves it. The hikers and the group chat below
  // rely on the same order.
  const qint64 studio = *state.serverId();
  const qint64 general = *state.channelId();
  const qint64 news = await(mine.createChannel(studio, QStringLiteral("announcements"), true,
                                               UiChannelKind::text, true, true, false),
                            "create announcements");
  const qint64 critique = await(mine.createChannel(studio, QStringLiteral("critique"), true,
                                                   UiChannelKind::text, true, false, false),
                                "create critique");
  await(mine.updateChannel(critique, std::nullopt,
                           QStringLiteral("Share work in progress, be kind and specific")),
        "set the critique topic");
  await(mine.createChannel(studio, QStringLiteral("Voice"), true, UiChannelKind::divider, false,
                           false, false),
        "create the Voice divider");
  const qint64 voice =
      await(mine.createVoiceChannel(studio, QStringLiteral("Lounge")), "create Lounge");
  // The bot is an extra: its failure is printed and the seeding goes on, whereas a failure in the
  // steps around it ends the start.
  try {
    await(mine.createBot(studio, QStringLiteral("Pixel")), "add a bot");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qml_screenshot: %s\n", e.what());
  }

  await(state.createServer(QStringLiteral("Weekend Hikers")), "create Weekend Hikers");
  const qint64 hikers = *state.serverId();
  const qint64 hikersGeneral = *state.channelId();
  await(mine.createChannel(hikers, QStringLiteral("trails"), true, UiChannelKind::text, true, false,
                           false),
        "create trails");

  // A space of jonas's that mira joined.
  const qint64 retro = await(jonas.createServer(QStringLiteral("Retro Games")), "create Retro");
  const qint64 retroGeneral = await(jonas.createChannel(retro, QStringLiteral("general"), true,
                                                        UiChannelKind::text, true, false, false),
                                    "create Retro general");

  // Everyone joins the studio; lena and theo then go offline.
  const QString studioCode = await(mine.createInvite(studio, false), "invite to the studio");
  for (const auto& [handle, who] : p.people)
    await(who.joinInvite(studioCode), "join the studio");
  const QString hikersCode = await(mine.createInvite(hikers, false), "invite to the hikers");
  await(ava.joinInvite(hikersCode), "ava joins the hikers");
  await(state.joinServer(await(jonas.createInvite(retro, false), "invite to Retro")),
        "mira joins Retro");
  // Only jonas and ava are waited for, as they and mira are the ones who write in these two
  // channels. The wait has to follow the joining, because a key is wrapped for a member.
  for (const qint64 channel : {general, critique})
    for (const MessengerAppImpl& who : {jonas, ava})
      p.waitForKey(miraId, channel, who.userId());
  p.waitForKey(miraId, hikersGeneral, avaId);

  // A group chat with jonas and ava.
  await(state.createGroup(QStringLiteral("Trip planning"), {jonasId, avaId}),
        "create the group chat");
  const qint64 group = *state.serverId();
  const qint64 groupChannel = *state.channelId();

  // Only the ids of these two were kept in start(), so the map held their sessions. They are
  // erased after joining the studio, so they remain members.
  p.people.erase(QStringLiteral("lena"));
  p.people.erase(QStringLiteral("theo"));

  // Home selected before the messages arrive, so they count as unread.
  state.selectHome();
  auto say = [](const MessengerAppImpl& who, qint64 channel, const QString& text) {
    await(who.sendChannel(channel, text), "send a message");
  };
  say(mine, general, QStringLiteral("Morning all! New brand board is up."));
  say(jonas, general, QStringLiteral("Love the colours. The teal works really well."));
  say(ava, general, QStringLiteral("Agreed, ship it"));
  say(mine, news, QStringLiteral("Studio open day is on Friday"));
  content::TextOptions mention;
  // The mention itself is the user id in this list; the "@mira" in the text is written separately.
  mention.mentions = {miraId};
  say(ava, critique,
      content::textMessage(QStringLiteral("@mira could you look at the icon grid?"), mention));
  const auto inTwoDays = std::chrono::time_point_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now() + std::chrono::hours(50));
  say(jonas, general,
      content::eventMessage(QStringLiteral("Portfolio review"), inTwoDays,
                            QStringLiteral("Lounge")));
  say(ava, groupChannel, QStringLiteral("Train or car on Saturday?"));
  say(jonas, retroGeneral, QStringLiteral("Anyone up for a co-op run tonight?"));
  await(jonas.sendDm(miraId, QStringLiteral("Did you get the files I sent?")), "jonas writes");
  await(ava.sendDm(miraId, QStringLiteral("See you at the trailhead")), "ava writes");
  await(mine.sendDm(avaId, QStringLiteral("Bring the map!")), "mira answers ava");

  const qint64 forum = seedChatView(state, mine, jonas, ava, studio, general, [&](qint64 channel) {
    for (const MessengerAppImpl& who : {jonas, ava})
      p.waitForKey(miraId, channel, who.userId());
  });

  // Lower bounds rather than exact counts: seedChatView adds many more messages to "general", and
  // changing those texts should not break this wait.
  settle(
      [&] {
        return state.unreadOf(general) >= 3 && state.unreadOf(critique) >= 1 &&
               state.unreadOf(retroGeneral) >= 1 && state.unreadDmOf(jonasId) >= 1;
      },
      "the unread counts");
  settle([&] { return state.members().contains(studio); }, "the studio's members");
  settle(
      [&] {
        return state.statusOf(lenaId) == UiStatus::offline &&
               state.statusOf(theoId) == UiStatus::offline;
      },
      "lena and theo going offline");
  seedChatTools(state, jonas, ava, general, critique, miraId);
  seedCards(state, mine, jonas, ava, studio, critique);
  seedMoments(state, mine, jonas, ava);
  const qint64 media = await(mine.createChannel(studio, QStringLiteral("media"), true,
                                                UiChannelKind::text, true, false, false),
                             "create media");
  seedAttachments(jonas, ava, media, p.dir.path());

  // These names are what callers look places up by. startCall reads "voice" from here, and a
  // missing name would silently turn into channel 0 there.
  p.ids = {{QStringLiteral("space"), studio},      {QStringLiteral("general"), general},
           {QStringLiteral("critique"), critique}, {QStringLiteral("voice"), voice},
           {QStringLiteral("group"), group},       {QStringLiteral("peer"), jonasId},
           {QStringLiteral("ava"), avaId},         {QStringLiteral("kai"), kai.userId()},
           {QStringLiteral("forum"), forum},       {QStringLiteral("hikers"), hikers},
           {QStringLiteral("media"), media}};
  return demo;
}

}  // namespace vel::app::demo
