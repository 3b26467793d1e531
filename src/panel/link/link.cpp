#include "panel/link/link.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "panel/link/client.h"
#include "panel/link/codec.h"
#include "panel/link/message_parts.h"
#include "panel/runtime/runtime.h"
#include "panel/runtime/texts.h"

namespace panel::link {

namespace {

using Clock = LinkClock::Steady;
using std::chrono::milliseconds;

constexpr milliseconds kFirstBackOff{500};
constexpr milliseconds kLastBackOff{5000};
// How often a unit silent on a line that holds is tried again: each try
// costs the line a request timeout the other units wait through.
constexpr milliseconds kSilentUnitRetry{1000};
constexpr const char* kSource = "Link";

}  // namespace

// The link's texts for the operator, where the project has none.
const runtime::BuiltinTexts& linkTexts() {
  static const runtime::BuiltinTexts texts = {
      // key, de, en, ar
      {"Link.Lost", "Verbindung %1 unterbrochen seit %2, neuer Versuch läuft: %3",
       "Link %1 lost since %2, retrying: %3", "الاتصال %1 مقطوع منذ %2، جارٍ إعادة المحاولة: %3"},
      {"Link.NoConnection", "keine Verbindung zu %1: %2", "cannot connect to %1: %2",
       "تعذر الاتصال بـ %1: %2"},
      {"Link.NoAnswer", "keine Antwort von %1: %2", "no answer from %1: %2", "لا يوجد رد من %1: %2"},
      {"Link.WriteNotConfirmed", "%1 hat einen Schreibauftrag nicht bestätigt: %2",
       "%1 did not confirm a write: %2", "لم يؤكد %1 عملية الكتابة: %2"},
      {"Link.Refused", "Kanaldatei abgelehnt: %1", "Channel file refused: %1", "ملف القنوات مرفوض: %1"},
  };
  return texts;
}

namespace {

tarvo::Failure linkFailure(std::int32_t number, const std::string& name, const std::string& why) {
  return tarvo::Failure(number, "Item '" + name + "' cannot be written: " + why, kSource);
}

}  // namespace

// A write waiting for, or in, its request.
struct Job {
  enum class State : std::uint8_t { Queued, Running, Done, Abandoned };
  ChannelClient* client = nullptr;
  const ItemMapping* item = nullptr;
  Encoded encoded;
  State state = State::Queued;
  ChannelClient::WriteResult result = ChannelClient::WriteResult::Lost;
  std::string why;
  std::uint64_t seq = 0;
};

// A channel of the file, polled by the worker of its line.
struct Link::Channel {
  Channel(Worker& w, ChannelDefinition d, std::shared_ptr<Connection> c)
      : worker(w), client(std::move(d), std::move(c)) {}
  Worker& worker;
  ChannelClient client;
  std::atomic<bool> up{false};
  std::atomic<std::uint64_t> requests{0};
  Clock::time_point due{};  // of its next poll, on the worker's thread
  // On the event loop only.
  ChannelState state;
  bool polled = false;
  std::vector<Record*> records;  // of its items
};

// What a worker hands the event loop for one channel.
struct Link::Delivery {
  Channel* channel = nullptr;
  std::vector<ChannelClient::Reading> readings;
  bool lost = false;
  std::string why;
  Loss loss;
  std::uint64_t seq = 0;
};

// The thread of one line (a host and port, a serial device): it polls every
// channel of that line in turn, each on its own cycle (the units of a
// serial line one after another), and sends the writes.
struct Link::Worker {
  Worker(Link& l, const ChannelDefinition& first) : link(l), connection(makeConnection(first)) {}
  Link& link;
  std::shared_ptr<Connection> connection;
  std::vector<std::unique_ptr<Channel>> channels;
  std::thread thread;
  std::mutex m;
  std::condition_variable wake;  // jobs or stop for the worker
  std::condition_variable done;  // finished jobs for the writers
  std::deque<std::shared_ptr<Job>> jobs;
  bool stop = false;

  void run();
  void runJobs();
  void failJobs(const std::string& why);
  // Every channel of the connection lost with the same reason, `first`
  // with the readings it had before the loss.
  void loseAll(Channel* first, std::vector<ChannelClient::Reading> readings, const std::string& why,
               const Loss& loss, std::uint64_t seq);
  void post(std::vector<Delivery> batch);
};

// An item a channel maps, as the event loop knows it.
struct Link::Record {
  const ItemMapping* item = nullptr;
  Channel* channel = nullptr;
  std::uint64_t seq = 0;          // of the newest value the store holds
  std::uint64_t polled = 0;       // the seq of the last poll that answered it
  runtime::ItemStore::Slot slot;  // where its values go
  Clock::time_point lastGood{};
  // An item counts as failing until a good reading arrives, so the store's first value is not
  // taken for the controller's.
  bool failing = true;
  std::string reason;
};

void Link::Worker::runJobs() {
  std::unique_lock<std::mutex> l(m);
  while (!jobs.empty()) {
    std::shared_ptr<Job> job = jobs.front();
    jobs.pop_front();
    if (job->state != Job::State::Queued) continue;  // the writer gave up
    job->state = Job::State::Running;
    l.unlock();
    std::string why;
    const auto result = job->client->write(*job->item, job->encoded, why);
    l.lock();
    job->result = result;
    job->why = std::move(why);
    job->seq = ++link.seq_;
    job->state = Job::State::Done;
    done.notify_all();
  }
}

// Ends the waiting jobs at once, so their writers get the reason instead of sitting out the
// timeout. A running job has already left the queue and is not touched.
void Link::Worker::failJobs(const std::string& why) {
  const std::lock_guard<std::mutex> l(m);
  for (auto& job : jobs) {
    if (job->state != Job::State::Queued) continue;
    job->state = Job::State::Done;
    job->result = ChannelClient::WriteResult::Lost;
    job->why = why;
  }
  jobs.clear();
  done.notify_all();
}

void Link::Worker::post(std::vector<Delivery> batch) {
  auto payload = std::make_shared<std::vector<Delivery>>(std::move(batch));
  Link* self = &link;
  QMetaObject::invokeMethod(
      self, [self, payload] { self->deliver(*payload); }, Qt::QueuedConnection);
}

void Link::Worker::loseAll(Channel* first, std::vector<ChannelClient::Reading> readings,
                           const std::string& why, const Loss& loss, std::uint64_t seq) {
  std::vector<Delivery> batch;
  for (auto& c : channels) {
    c->up = false;
    Delivery d{c.get(), {}, true, why, loss, seq};
    if (c.get() == first) d.readings = std::exchange(readings, {});
    batch.push_back(std::move(d));
  }
  failJobs(why);
  post(std::move(batch));
}

void Link::Worker::run() {
  milliseconds backOff = kFirstBackOff;
  std::vector<ChannelClient::Reading> out;
  LinkClock& clock = link.clock_;
  auto rest = [&](milliseconds span) {
    std::unique_lock<std::mutex> l(m);
    clock.waitUntil(l, wake, clock.now() + span, [&] { return stop; });
  };
  for (;;) {
    {
      const std::lock_guard<std::mutex> l(m);
      if (stop) break;
    }
    std::string why;
    Channel& front = *channels.front();
    if (!connection->isOpen()) {
      if (!front.client.connect(why)) {
        loseAll(nullptr, {}, why, front.client.loss(), ++link.seq_);
        rest(backOff);
        backOff = std::min(backOff * 2, kLastBackOff);
        continue;
      }
      // Every channel polls at once on a new connection.
      for (auto& c : channels) c->due = clock.now();
    }
    runJobs();
    bool lost = false;
    std::vector<Delivery> batch;
    Clock::time_point next = clock.now() + kLastBackOff;
    for (auto& c : channels) {
      const auto start = clock.now();
      if (c->due > start) {
        next = std::min(next, c->due);
        continue;
      }
      const std::uint64_t seq = ++link.seq_;
      const bool ok = c->client.poll(
          out, why, [](void* w) { static_cast<Worker*>(w)->runJobs(); }, this);
      c->requests = c->client.requests();
      if (!ok && connection->isOpen()) {
        // One unit silent on a line that holds (a serial line): its channel
        // is lost and tried again a while later; the other units of the
        // line are polled on.
        c->up = false;
        c->due = start + kSilentUnitRetry;
        next = std::min(next, c->due);
        batch.push_back({c.get(), std::move(out), true, why, c->client.loss(), seq});
        out.clear();
        continue;
      }
      if (!ok) {
        if (!batch.empty()) post(std::move(batch));
        batch.clear();
        loseAll(c.get(), std::move(out), why, c->client.loss(), seq);
        lost = true;
        break;
      }
      c->up = true;
      c->due = start + milliseconds(c->client.definition().cycleMs);
      next = std::min(next, c->due);
      batch.push_back({c.get(), std::move(out), false, {}, {}, seq});
      out.clear();
    }
    if (lost) {
      rest(backOff);
      backOff = std::min(backOff * 2, kLastBackOff);
      continue;
    }
    backOff = kFirstBackOff;
    if (!batch.empty()) post(std::move(batch));
    std::unique_lock<std::mutex> l(m);
    clock.waitUntil(l, wake, next, [&] { return stop || !jobs.empty(); });
  }
  connection->close();
}

// --- Link ----------------------------------------------------------------------

std::filesystem::path Link::fileOf(const std::filesystem::path& panelFolder) {
  return panelFolder / "Runtime" / "channels.txt";
}

Link::Link(runtime::Runtime& rt, std::function<bool(const std::string&)> isChangeFlag, LinkClock& clock)
    : rt_(rt), isChangeFlag_(std::move(isChangeFlag)), clock_(clock), takeover_(rt, clock) {
  takeover_.machineOfFlag = [this](const std::string& item) {
    return machineOfFlag ? machineOfFlag(item) : item;
  };
  takeover_.rowOf = [this](const std::string& item, std::size_t element) {
    return rowOf ? rowOf(item, element) : 0;
  };
  takeover_.onChanged = [this] { stateChanged_ = true; };
  connect(&watchdog_, &QTimer::timeout, this, [this] { watch(); });
}

Link::~Link() {
  stop();
  // Done after the threads have ended, so the store keeps no pointer to a link that is gone.
  for (const auto& [name, r] : records_) rt_.store().detach(name);
}

bool Link::load() {
  // Beneath the panel folder, a regular file of bounded size: a FIFO would
  // hold up the start, a link out of the folder would bind items elsewhere.
  std::string text;
  std::string problem;
  switch (runtime::readProjectFile(rt_.panelFolder(), "Runtime/channels.txt", runtime::kChannelsFileLimit,
                                   text, problem)) {
    case runtime::ReadResult::Read: return load(text, "Runtime/channels.txt");
    case runtime::ReadResult::Missing:
      // The panel was asked to talk to a controller: without the file its
      // page would show the project's first values as if they were the
      // machine's.
      problem = "Runtime/channels.txt: missing: the panel has no controller to talk to";
      break;
    case runtime::ReadResult::Refused:
    case runtime::ReadResult::Unreadable: break;
  }
  // Not read: the file is refused as a whole (line 0), and the load names it.
  file_ = {};
  file_.errors.push_back({0, problem});
  errors_ = {problem};
  return false;
}

bool Link::load(std::string_view text, const std::string& fileName) {
  file_ = parseChannelFile(text);
  errors_.clear();
  for (const auto& e : file_.errors)
    errors_.push_back(fileName + ":" + std::to_string(e.line) + ": " + e.message);
  // A text without channels may parse without an error, so it gets one here. Each error goes into
  // both lists, as start and stateText take errors_.front() when the file is not ok.
  if (file_.ok() && file_.channels.empty()) {
    file_.errors.push_back({0, "defines no channel"});
    errors_.push_back(fileName + ": defines no channel: the panel has no controller to talk to");
  }
  return file_.ok();
}

void Link::start() {
  if (started_) return;
  started_ = true;
  auto& store = rt_.store();
  if (!file_.ok()) {
    // The file is refused: nothing it names may pass for a value of the
    // controller.
    const std::string why = "the channel file is refused (" + errors_.front() + ")";
    for (const auto& c : file_.channels) {
      for (const auto& m : c.items) {
        store.markFailing(m.name, why);
        refused_.insert(m.name);
      }
    }
    for (const auto& n : file_.refusedItems) {
      store.markFailing(n, why);
      refused_.insert(n);
    }
    changed();
    return;
  }
  int shortest = 1000;
  for (const auto& c : file_.channels) {
    // One worker, and one connection, for each line.
    auto w = std::find_if(workers_.begin(), workers_.end(),
                          [&](const auto& x) { return x->connection->peer() == peerOf(c); });
    if (w == workers_.end()) w = workers_.insert(workers_.end(), std::make_unique<Worker>(*this, c));
    Worker& worker = **w;
    worker.channels.push_back(std::make_unique<Channel>(worker, c, worker.connection));
    Channel& ch = *worker.channels.back();
    channels_.push_back(&ch);
    ch.state.name = c.name;
    shortest = std::min(shortest, c.cycleMs);
    for (const auto& m : ch.client.definition().items) {
      auto r = std::make_unique<Record>();
      r->item = &m;
      r->channel = &ch;
      ch.records.push_back(r.get());
      r->reason = "not polled yet";
      store.markFailing(m.name, r->reason);
      store.attach(m.name, this);
      store.declareNumberKind(m.name, m.type == Type::Bool    ? runtime::NumberKind::None
                                      : isIntegerType(m.type) ? runtime::NumberKind::Integer
                                                              : runtime::NumberKind::Real);
      r->slot = store.slot(m.name);
      records_[m.name] = std::move(r);
    }
  }
  for (auto& w : workers_) {
    Worker* p = w.get();
    w->thread = std::thread([p] { p->run(); });
  }
  watchdog_.start(std::max(10, shortest / 2));
}

void Link::stop() {
  watchdog_.stop();
  for (auto& w : workers_) {
    {
      const std::lock_guard<std::mutex> l(w->m);
      w->stop = true;
    }
    w->wake.notify_all();
    // A request under way ends now, not at its deadline.
    w->connection->abort();
  }
  for (auto& w : workers_) {
    if (w->thread.joinable()) w->thread.join();
    w->failJobs("the link stopped");
  }
}

bool Link::waitForFirstPoll(int ms) {
  const auto deadline = Clock::now() + milliseconds(ms);
  auto allPolled = [&] {
    return std::all_of(channels_.begin(), channels_.end(), [](const Channel* c) { return c->polled; });
  };
  while (!allPolled() && Clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(milliseconds(2));
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  for (const Channel* c : channels_) {
    if (!c->state.up) return false;
  }
  return allPolled();
}

void Link::announceAll() {
  for (const auto& [name, r] : records_) {
    if (!r->failing) rt_.store().announce(name);
  }
}

// The same reason again does nothing, and a new reason for an item already failing only updates
// the text. The step from working to failing is what gets announced.
void Link::fail(const std::string& name, Record& r, const std::string& reason) {
  if (r.failing && r.reason == reason) return;
  const bool wasWorking = !r.failing;
  r.failing = true;
  r.reason = reason;
  rt_.store().markFailing(name, reason);
  // What shows the item reads it again and finds it failing: its value is
  // not current any more.
  if (wasWorking) {
    rt_.store().announce(name);
    turned_ = true;
  }
}

// Calls back once for a whole delivery or watchdog pass, however many items turned in it.
void Link::currentChanged() {
  if (!turned_) return;
  turned_ = false;
  if (onCurrentChanged) onCurrentChanged();
}

bool Link::current(const std::string& item) const {
  // Checked first: a refused item has no record and would otherwise pass as current, as items no
  // channel maps do.
  if (refused_.contains(item)) return false;
  const auto it = records_.find(item);
  return it == records_.end() || !it->second->failing;
}

void Link::deliver(std::vector<Delivery>& batch) {
  for (auto& d : batch) deliver(*d.channel, d.readings, d.lost, d.why, d.loss, d.seq);
  // A poll's readings all in: the takeover reads back every written item.
  takeover_.settle();
  // Once for the batch: the header words every channel's state anew.
  if (stateChanged_) {
    stateChanged_ = false;
    changed();
  }
  currentChanged();
}

void Link::deliver(Channel& w, std::vector<ChannelClient::Reading>& readings, bool lost,
                   const std::string& why, const Loss& loss, std::uint64_t seq) {
  const auto now = clock_.now();
  // A reading's item is one of the channel's, whose records are in the
  // same order: no name is looked up on the way into the store.
  const ItemMapping* first = w.client.definition().items.data();
  for (auto& reading : readings) {
    const auto index = static_cast<std::size_t>(reading.item - first);
    if (index >= w.records.size()) continue;
    Record& r = *w.records[index];
    const std::string& name = reading.item->name;
    r.polled = seq;
    // A value read before the panel's last write of the item is older
    // than what the store holds.
    if (seq < r.seq) continue;
    r.seq = seq;
    if (!reading.ok) {
      fail(name, r, reading.reason);
      continue;
    }
    r.lastGood = now;
    const bool wasFailing = r.failing;
    r.failing = false;
    r.reason.clear();
    if (wasFailing) turned_ = true;
    takeover_.reading(name, reading.value, seq);
    const bool same = !rt_.store().define(r.slot, std::move(reading.value));
    // Working again with the value it had: no change, but it is current again.
    if (wasFailing && same) rt_.store().announce(name);
  }
  const bool wasUp = w.state.up;
  const bool firstPoll = !w.polled;
  w.polled = true;
  if (lost) {
    for (Record* r : w.records) {
      if (r->polled != seq) fail(r->item->name, *r, "the link is lost: " + why);
    }
    if (wasUp || firstPoll || w.state.reason != why) {
      if (wasUp || firstPoll) w.state.downSince = clock_.wallNow();
      w.state.up = false;
      w.state.reason = why;
      w.state.loss = loss;
      stateChanged_ = true;
    }
  } else if (!wasUp) {
    w.state.up = true;
    w.state.answered = true;
    w.state.reason.clear();
    w.state.loss = {};
    stateChanged_ = true;
  }
}

void Link::watch() {
  const auto now = clock_.now();
  for (auto& [name, r] : records_) {
    const milliseconds cycle{r->channel->client.definition().cycleMs};
    if (!r->failing && now - r->lastGood > 3 * cycle) fail(name, *r, "not polled for three cycles");
  }
  currentChanged();
  takeover_.watch(now);
  if (stateChanged_) {
    stateChanged_ = false;
    changed();
  }
}

void Link::changed() const {
  if (onStateChanged) onStateChanged();
}

std::vector<Link::ChannelState> Link::channelStates() const {
  std::vector<ChannelState> out;
  for (const Channel* c : channels_) out.push_back(c->state);
  return out;
}

bool Link::lost() const {
  if (!file_.ok()) return true;
  for (const Channel* c : channels_) {
    if (c->polled && !c->state.up) return true;
  }
  return false;
}

std::string Link::text(const char* key) const {
  return rt_.languages().textOr(key, linkTexts());
}

std::string Link::stateText() const {
  if (!file_.ok()) return q(text("Link.Refused")).arg(q(errors_.front())).toStdString();
  QString out;
  for (const Channel* w : channels_) {
    if (!w->polled || w->state.up) continue;
    const QString since = clockText(w->state.downSince);
    const QString peer = q(peerOf(w->client.definition()));
    const Loss& loss = w->state.loss;
    QString why;
    switch (loss.kind) {
      case Loss::Kind::NoConnection: why = q(text("Link.NoConnection")).arg(peer, q(loss.detail)); break;
      case Loss::Kind::NoAnswer: why = q(text("Link.NoAnswer")).arg(peer, q(loss.detail)); break;
      case Loss::Kind::WriteNotConfirmed:
        why = q(text("Link.WriteNotConfirmed")).arg(peer, q(loss.detail));
        break;
      case Loss::Kind::None: why = q(w->state.reason); break;
    }
    // One pass over the placeholders: a reason holding "%1" stays as it is.
    if (!out.isEmpty()) out += QStringLiteral(" · ");
    out += q(text("Link.Lost")).arg(q(w->state.name), since, why);
  }
  return out.toStdString();
}

void Link::write(const std::string& name, const tarvo::Value& value) {
  const auto it = records_.find(name);
  if (it == records_.end()) return;
  Record& r = *it->second;
  const ItemMapping& m = *r.item;
  if (!isWritable(m.space)) {
    throw linkFailure(tarvo::fehler::Zugriff, name,
                      "a " + std::string(spaceName(m.space)) + " item is read-only in the controller");
  }
  auto job = std::make_shared<Job>();
  job->item = &m;
  std::string why;
  if (!encode(m, value, job->encoded, why)) throw linkFailure(tarvo::fehler::Typ, name, why);
  Channel& c = *r.channel;
  Worker& w = c.worker;
  job->client = &c.client;
  if (!c.up) {
    throw linkFailure(
        tarvo::fehler::Geraet, name,
        "the link " + c.state.name + " is down" + (c.state.reason.empty() ? "" : ": " + c.state.reason));
  }
  const milliseconds timeout{c.client.definition().timeoutMs};
  const milliseconds takeoverTime{c.client.definition().takeoverMs};
  const bool flag = isChangeFlag_ && isChangeFlag_(name);
  // What the controller is to hold: the value as its registers carry it,
  // so that the read-back compares like with like.
  const tarvo::Value sent = isBitSpace(m.space) ? decodeBits(m, job->encoded.bits.data())
                                                : decodeRegisters(m, job->encoded.registers.data());
  // A write that went out unconfirmed may land yet: the polls that follow
  // tell. Not for a change flag: the controller resets it once it acts, so
  // its value cannot show whether the write came through.
  const auto watchFor = [&] {
    if (flag) return;
    const auto& held = rt_.store().items();
    const auto h = held.find(name);
    takeover_.unconfirmed(name, sent, h == held.end() ? tarvo::Value() : h->second, ++seq_, takeoverTime);
  };
  {
    std::unique_lock<std::mutex> l(w.m);
    w.jobs.push_back(job);
    w.wake.notify_all();
    if (!w.done.wait_for(l, timeout, [&] { return job->state == Job::State::Done; })) {
      // Not sent yet: it never will be. Sent: the controller may still take
      // it; the next polls show what it holds.
      const bool sent = job->state != Job::State::Queued;
      if (!sent) job->state = Job::State::Abandoned;
      l.unlock();
      if (sent) watchFor();
      throw linkFailure(
          tarvo::fehler::Geraet, name,
          "the controller did not confirm the write within " + std::to_string(timeout.count()) + " ms");
    }
  }
  if (job->result == ChannelClient::WriteResult::Lost) watchFor();
  if (job->result != ChannelClient::WriteResult::Ok) throw linkFailure(tarvo::fehler::Geraet, name, job->why);
  r.seq = job->seq;
  r.lastGood = clock_.now();
  takeover_.confirmed(name, sent, job->seq, flag, takeoverTime);
  if (stateChanged_) {
    stateChanged_ = false;
    changed();
  }
}

std::uint64_t Link::requests() const {
  std::uint64_t n = 0;
  for (const Channel* c : channels_) n += c->requests;
  return n;
}

}  // namespace panel::link
