// The fold of a conversation's raw messages into display items, and the live
// state of poll, event and game items.
//
// First pass: one item per item-making message, registered in a key map
// under its key and its fallback key; every control applies to the item its
// "to" names in the map at that point (controls never reach forward).
// Second pass: deleted items go, thread replies move into their roots.
//
// Who may take over a key: a later item takes a key over only from an item
// of the same author, so nobody can capture another person's key (and with
// it their reactions, or hide their message with a deletion of a copy).
// A deletion marks the one item it found, never others sharing its key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/content/content.hpp"
#include "app/content/content_json.hpp"

namespace vel::app::content {

using detail::field;
using detail::intOf;
using detail::kindOf;
using detail::numberOf;
using detail::stringOf;
using detail::textForm;
using detail::textOf;

// ---------------------------------------------------------------------------
// Poll, event and game

int Poll::voters() const {
  int n = 0;
  for (const QList<int>& chosen : votes)
    n += chosen.isEmpty() ? 0 : 1;
  return n;
}

int Poll::count(int option) const {
  int n = 0;
  for (const QList<int>& chosen : votes)
    n += chosen.contains(option) ? 1 : 0;
  return n;
}

int EventInfo::count(const QString& answer) const {
  int n = 0;
  for (const QString& given : rsvps)
    n += given == answer ? 1 : 0;
  return n;
}

int TicTacToe::moves() const {
  return static_cast<int>(
      std::count_if(cells.begin(), cells.end(), [](const auto& c) { return c.has_value(); }));
}

bool TicTacToe::full() const {
  return moves() == 9;
}

std::optional<std::array<int, 3>> TicTacToe::line() const {
  static constexpr std::array<std::array<int, 3>, 8> kLines{{
      {0, 1, 2},
      {3, 4, 5},
      {6, 7, 8},
      {0, 3, 6},
      {1, 4, 7},
      {2, 5, 8},
      {0, 4, 8},
      {2, 4, 6},
  }};
  for (const auto& l : kLines) {
    const auto& a = cells[l[0]];
    if (a && a == cells[l[1]] && a == cells[l[2]])
      return l;
  }
  return std::nullopt;
}

std::optional<qint64> TicTacToe::winner() const {
  const auto l = line();
  if (!l)
    return std::nullopt;
  return cells[(*l)[0]];
}

std::optional<qint64> TicTacToe::turn() const {
  const int n = moves();
  if (winner() || n == 9)
    return std::nullopt;
  return n % 2 == 0 ? std::optional<qint64>(creator) : second;
}

bool TicTacToe::canMove(qint64 user, qint64 cell) const {
  if (cell < 0 || cell > 8 || cells[cell] || winner())
    return false;
  const int n = moves();
  if (n == 9)
    return false;
  if (n % 2 == 0)
    return user == creator;
  return second ? user == *second : user != creator;
}

// ---------------------------------------------------------------------------
// The fold

namespace {

// The deepest nesting of thread replies (the app itself makes one level).
constexpr std::size_t kMaxThreadDepth = 32;

// Item keys to item indexes in one flat table: open addressing over a
// power-of-two array of small slots (an entry's number and a piece of its
// hash), with the entries themselves side by side. Controls look keys up at
// random, so a compact table keeps a long conversation's fold linear. The
// table is made for the most keys it will hold and never grows.
class KeyMap {
 public:
  explicit KeyMap(std::size_t capacity) {
    std::size_t size = 64;
    while (size < capacity * 2)
      size *= 2;
    slots_.assign(size, Slot{});
    entries_.reserve(capacity);
  }

  // The item stored under the key, or null.
  std::size_t* find(std::string_view key) {
    const std::size_t hash = hashOf(key);
    for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
      const Slot slot = slots_[i];
      if (slot.entry == 0)
        return nullptr;
      if (slot.tag == tagOf(hash)) {
        Entry& e = entries_[slot.entry - 1];
        if (e.key == key)
          return &e.item;
      }
    }
  }

  // The item stored under the key, and whether it was just stored as `item`.
  std::pair<std::size_t*, bool> tryEmplace(std::string_view key, std::size_t item) {
    if (std::size_t* found = find(key))
      return {found, false};
    const std::size_t hash = hashOf(key);
    std::size_t i = hash & mask();
    while (slots_[i].entry != 0)
      i = (i + 1) & mask();
    entries_.push_back(Entry{std::string(key), item});
    slots_[i] = Slot{static_cast<std::uint32_t>(entries_.size()), tagOf(hash)};
    return {&entries_.back().item, true};
  }

 private:
  struct Slot {
    std::uint32_t entry = 0;  // entry number + 1; 0 is a free slot
    std::uint32_t tag = 0;
  };
  struct Entry {
    std::string key;
    std::size_t item;
  };

  static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }
  static std::uint32_t tagOf(std::size_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
  std::size_t mask() const { return slots_.size() - 1; }

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
};

QList<qint64> numericIds(const Json* list) {
  QList<qint64> ids;
  if (list == nullptr || !list->is_array())
    return ids;
  for (const Json& entry : *list) {
    if (const auto id = intOf(&entry))
      ids.append(*id);
  }
  return ids;
}

class Folder {
 public:
  // Every raw message registers at most two keys.
  explicit Folder(qsizetype size) : keys_(static_cast<std::size_t>(size) * 2) {
    items_.reserve(size);
    deleted_.reserve(static_cast<std::size_t>(size));
  }

  void add(const Raw& raw) {
    std::string fallback = raw.id ? "#" : "#i";
    if (raw.id) {
      fallback += std::to_string(*raw.id);
    } else {
      fallback += std::to_string(withoutId_);
      ++withoutId_;
    }

    if (const auto hook = decodeHook(raw.text)) {
      Item& item = append(raw, fallback);
      item.body = hook->body;
      item.hookName = hook->name;
      enter(fallback);
      return;
    }
    const auto env = decodeEnv(raw.text);
    if (!env) {
      Item& item = append(raw, fallback);
      item.body = raw.text;
      enter(fallback);
      return;
    }

    // The envelope's own key, unless it is missing, not text, or poses as a
    // fallback key (those begin with "#" and belong to the server's ids).
    std::string key = fallback;
    if (const std::string* k = stringOf(field(*env, "k")); k != nullptr && !k->starts_with('#'))
      key = *k;

    const std::string_view kind = kindOf(*env);
    if (kind == "g" || kind == "m" || kind == "p" || kind == "ev") {
      Item& item = append(raw, key);
      item.keyed = true;
      if (kind == "g")
        item.game.emplace().creator = raw.from;
      else
        readContent(*env, kind, item);
      enter(key);
      if (fallback != key)
        enter(fallback);
    } else if (kind == "gm") {
      applyMove(*env, raw.from);
    } else if (kind == "x") {
      applyReaction(*env, raw.from);
    } else if (kind == "e") {
      applyEdit(*env, raw.from);
    } else if (kind == "d") {
      if (const auto target = lookUp(*env); target && items_[*target].from == raw.from)
        deleted_[*target] = true;
    } else if (kind == "v") {
      applyVote(*env, raw.from);
    } else if (kind == "rsvp") {
      applyRsvp(*env, raw.from);
    } else if (kind == "pin") {
      if (const auto target = lookUp(*env)) {
        const Json* on = field(*env, "on");
        items_[*target].pinned = !(on != nullptr && on->is_boolean() && !on->get<bool>());
      }
    } else if (kind == "rs") {
      // A key re-sync marker: nothing to show.
    } else if (kind == "sys") {
      Item& item = append(raw, key);
      const Json* body = field(*env, "b");
      item.body = QStringLiteral(u"\U0001F512 ") + (body != nullptr ? textForm(*body) : QString());
      item.system = true;
    } else {
      append(raw, key).body = QStringLiteral("Update Veyra to see this message.");
    }
  }

  QList<Item> finish() { return nest(); }

 private:
  Item& append(const Raw& raw, const std::string& key) {
    Item& item = items_.emplace_back();
    item.key = QString::fromStdString(key);
    item.id = raw.id;
    item.from = raw.from;
    item.sentAtMs = raw.sentAtMs;
    deleted_.push_back(false);
    return item;
  }

  // Registers the last item under the key. A key already held by another
  // author's item stays with that item.
  void enter(const std::string& key) {
    const std::size_t index = items_.size() - 1;
    const auto [held, inserted] = keys_.tryEmplace(key, index);
    if (!inserted && items_[*held].from == items_[index].from)
      *held = index;
  }

  std::optional<std::size_t> find(std::string_view key) {
    const std::size_t* held = keys_.find(key);
    if (held == nullptr)
      return std::nullopt;
    return *held;
  }

  // The item named by a control's "to".
  std::optional<std::size_t> lookUp(const Json& env) {
    const std::string* to = stringOf(field(env, "to"));
    if (to == nullptr)
      return std::nullopt;
    return find(*to);
  }

  static void readContent(const Json& env, std::string_view kind, Item& item) {
    if (kind == "m")
      item.body = textOf(field(env, "b")).value_or(QString());
    item.replyTo = textOf(field(env, "r"));
    item.forwardedFrom = textOf(field(env, "fw"));
    item.thread = textOf(field(env, "th"));
    item.mentions = numericIds(field(env, "m"));
    if (const Json* list = field(env, "a"); list != nullptr && list->is_array()) {
      for (const Json& entry : *list) {
        if (auto a = Attachment::fromJson(entry))
          item.attachments.append(std::move(*a));
      }
    }
    if (const Json* lp = field(env, "lp"))
      item.link = LinkCard::fromJson(*lp);
    if (const Json* st = field(env, "st"); st != nullptr && st->is_object()) {
      const std::string* id = stringOf(field(*st, "id"));
      if (id != nullptr && id->starts_with("media:")) {
        const Json* name = field(*st, "n");
        item.sticker =
            Sticker{.id = QString::fromStdString(*id),
                    .name = name != nullptr ? textForm(*name) : QStringLiteral("sticker")};
      }
    }
    if (auto title = textOf(field(env, "ti"))) {
      *title = title->trimmed();
      if (!title->isEmpty())
        item.title = std::move(title);
    }
    if (kind == "p") {
      Poll poll;
      poll.question = textOf(field(env, "q")).value_or(QString());
      if (const Json* options = field(env, "o"); options != nullptr && options->is_array()) {
        for (const Json& option : *options)
          poll.options.append(textForm(option));
      }
      const Json* multi = field(env, "multi");
      poll.multi = multi != nullptr && multi->is_boolean() && multi->get<bool>();
      item.poll = std::move(poll);
    } else if (kind == "ev") {
      EventInfo event;
      event.title = textOf(field(env, "title")).value_or(QString());
      event.when = intOf(field(env, "when")).value_or(0);
      event.where = textOf(field(env, "where")).value_or(QString());
      item.event = std::move(event);
    }
  }

  void applyMove(const Json& env, qint64 author) {
    const auto target = lookUp(env);
    if (!target || !items_[*target].game)
      return;
    const auto cell = intOf(field(env, "i"));
    TicTacToe& game = *items_[*target].game;
    if (!cell || !game.canMove(author, *cell))
      return;
    if (game.moves() % 2 == 1 && !game.second)
      game.second = author;
    game.cells[static_cast<std::size_t>(*cell)] = author;
  }

  void applyReaction(const Json& env, qint64 author) {
    const auto target = lookUp(env);
    const std::string* emoji = stringOf(field(env, "e"));
    if (!target || emoji == nullptr || emoji->empty())
      return;
    const QString e = QString::fromStdString(*emoji);
    QList<Reaction>& reactions = items_[*target].reactions;
    const auto it = std::find_if(reactions.begin(), reactions.end(),
                                 [&](const Reaction& r) { return r.emoji == e; });
    const Json* on = field(env, "on");
    if (on != nullptr && on->is_boolean() && !on->get<bool>()) {
      if (it == reactions.end())
        return;
      it->users.removeAll(author);
      if (it->users.isEmpty())
        reactions.erase(it);
      return;
    }
    if (it == reactions.end())
      reactions.append(Reaction{.emoji = e, .users = {author}});
    else if (!it->users.contains(author))
      it->users.append(author);
  }

  void applyEdit(const Json& env, qint64 author) {
    const auto target = lookUp(env);
    if (!target)
      return;
    Item& item = items_[*target];
    if (item.from != author || item.poll || item.event || item.hookName)
      return;
    if (auto body = textOf(field(env, "b")))
      item.body = std::move(body);
    item.mentions = numericIds(field(env, "m"));
    item.edited = true;
  }

  void applyVote(const Json& env, qint64 author) {
    const auto target = lookUp(env);
    if (!target || !items_[*target].poll)
      return;
    Poll& poll = *items_[*target].poll;
    poll.votes.insert(author, chosenOptions(field(env, "o"), poll));
  }

  // The options a vote names: its entries that are numbers from 0 to below
  // the poll's option count, truncated, without repeats, in order of first
  // appearance; only the first for a single-choice poll. Each entry costs
  // one look-up in the set of those seen, and reading stops once nothing
  // more could be chosen.
  static QList<int> chosenOptions(const Json* list, const Poll& poll) {
    QList<int> chosen;
    if (list == nullptr || !list->is_array())
      return chosen;
    const qsizetype options = poll.options.size();
    const qsizetype most = poll.multi ? options : std::min<qsizetype>(options, 1);
    std::vector<bool> seen(static_cast<std::size_t>(most > 0 ? options : 0), false);
    for (const Json& entry : *list) {
      if (chosen.size() >= most)
        break;
      const auto n = numberOf(&entry);
      if (!n || !(*n >= 0 && *n < static_cast<double>(options)))
        continue;
      const int index = static_cast<int>(*n);
      if (seen[static_cast<std::size_t>(index)])
        continue;
      seen[static_cast<std::size_t>(index)] = true;
      chosen.append(index);
    }
    return chosen;
  }

  void applyRsvp(const Json& env, qint64 author) {
    const auto target = lookUp(env);
    if (!target || !items_[*target].event)
      return;
    const std::string* answer = stringOf(field(env, "s"));
    if (answer == nullptr || !(*answer == "yes" || *answer == "maybe" || *answer == "no"))
      return;
    EventInfo& event = *items_[*target].event;
    if (!event.rsvps.contains(author))
      event.answered.append(author);
    event.rsvps.insert(author, QString::fromStdString(*answer));
  }

  // The second pass: drops deleted items and nests each thread reply under
  // its root (a different, undeleted item named by its thread key). Nesting
  // follows chains of replies down to kMaxThreadDepth levels; a ring of items
  // naming each other is opened at its earliest item, which stays at the top
  // level, so no item is lost to a ring.
  QList<Item> nest() {
    const std::size_t n = items_.size();
    constexpr std::size_t kTop = static_cast<std::size_t>(-1);
    std::vector<std::size_t> parent(n, kTop);
    bool anyReply = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (deleted_[i] || !items_[i].thread)
        continue;
      const auto root = find(items_[i].thread->toStdString());
      if (root && *root != i && !deleted_[*root]) {
        parent[i] = *root;
        anyReply = true;
      }
    }

    if (!anyReply)
      return kept([&](std::size_t i) { return !deleted_[i]; });

    // Depth of every undeleted item below the top level (0 = top level).
    constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
    std::vector<std::size_t> depth(n, kUnknown);
    std::vector<bool> onPath(n, false);
    std::vector<std::size_t> path;
    for (std::size_t i = 0; i < n; ++i) {
      if (deleted_[i] || depth[i] != kUnknown)
        continue;
      for (;;) {
        path.clear();
        std::size_t j = i;
        while (depth[j] == kUnknown && parent[j] != kTop && !onPath[j]) {
          onPath[j] = true;
          path.push_back(j);
          j = parent[j];
        }
        if (depth[j] == kUnknown && onPath[j]) {
          // A ring: open it at its earliest item and walk again.
          const auto start = std::find(path.begin(), path.end(), j);
          parent[*std::min_element(start, path.end())] = kTop;
          for (const std::size_t k : path)
            onPath[k] = false;
          continue;
        }
        if (depth[j] == kUnknown)
          depth[j] = 0;
        for (auto k = path.rbegin(); k != path.rend(); ++k) {
          // Past the deepest nesting a reply starts a new top-level item, so
          // that no chain, however long, nests without bound.
          std::size_t d = depth[parent[*k]] + 1;
          if (d > kMaxThreadDepth) {
            parent[*k] = kTop;
            d = 0;
          }
          depth[*k] = d;
          onPath[*k] = false;
        }
        break;
      }
    }

    // Deepest replies first, so that each moves into its root complete;
    // replies of one root keep their order.
    std::vector<std::size_t> replies;
    for (std::size_t i = 0; i < n; ++i) {
      if (!deleted_[i] && depth[i] > 0)
        replies.push_back(i);
    }
    std::stable_sort(replies.begin(), replies.end(),
                     [&](std::size_t a, std::size_t b) { return depth[a] > depth[b]; });
    for (const std::size_t i : replies)
      items_[parent[i]].replies.append(std::move(items_[i]));
    return kept([&](std::size_t i) { return !deleted_[i] && depth[i] == 0; });
  }

  // The items for which keep holds, in order, moved together in place.
  template <class Keep>
  QList<Item> kept(Keep keep) {
    qsizetype w = 0;
    for (qsizetype r = 0; r < items_.size(); ++r) {
      if (!keep(static_cast<std::size_t>(r)))
        continue;
      if (w != r)
        items_[w] = std::move(items_[r]);
      ++w;
    }
    items_.resize(w);
    return std::move(items_);
  }

  QList<Item> items_;
  std::vector<bool> deleted_;
  KeyMap keys_;
  qint64 withoutId_ = 0;
};

}  // namespace

QList<Item> fold(const QList<Raw>& raws) {
  Folder folder(raws.size());
  for (const Raw& raw : raws)
    folder.add(raw);
  return folder.finish();
}

}  // namespace vel::app::content
