#include "nlp/model_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <utility>

#include "core/files.h"
#include "core/settings.h"
#include "core/text.h"
#include "nlp/engine/engine.h"
#include "nlp/engine/model_file.h"

namespace lemvara {

struct ModelCache::Entry {
  std::mutex loading;  // held while the model is looked at or loaded, so it loads once
  std::mutex mutex;    // guards the fields below
  FileStamp stamp;
  std::shared_ptr<const engine::Engine> kept;  // the cache's own hold; null once dropped
  std::weak_ptr<const engine::Engine> any;     // the engine while anyone holds it
  std::atomic<Clock::rep> lastUsed{0};
  std::atomic<int> users{0};
};

ModelCache::ModelCache(Clock::duration keep) : keep_(keep) {}

ModelCache::~ModelCache() = default;

ModelCache& ModelCache::shared() {
  static ModelCache* cache = [] {
    auto* made = new ModelCache(std::chrono::minutes(settings::modelKeepMinutes()));
    made->startSweeper();
    return made;
  }();
  return *cache;
}

void ModelCache::startSweeper() {
  if (keep_ <= Clock::duration::zero()) return;
  // A quarter of the keep time between looks (at least a second, at most a minute), so a
  // model goes at most a little after its time.
  const Clock::duration pause = std::clamp<Clock::duration>(
      keep_ / 4, std::chrono::seconds(1), std::chrono::minutes(1));
  std::thread([this, pause] {
    for (;;) {
      std::this_thread::sleep_for(pause);
      dropUnused();
    }
  }).detach();
}

ModelCache::FileStamp ModelCache::stampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  FileStamp stamp;
  stamp.size = static_cast<std::uintmax_t>(info.st_size);
  stamp.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                   static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  return stamp;
}

std::shared_ptr<ModelCache::Entry> ModelCache::entryFor(const std::string& key) {
  std::lock_guard guard(mutex_);
  std::shared_ptr<Entry>& entry = entries_[key];
  if (!entry) entry = std::make_shared<Entry>();
  return entry;
}

std::shared_ptr<const engine::Engine> ModelCache::handOut(
    const std::shared_ptr<Entry>& entry, std::shared_ptr<const engine::Engine> engine) {
  entry->users.fetch_add(1);
  entry->lastUsed.store(Clock::now().time_since_epoch().count());
  const engine::Engine* raw = engine.get();
  return std::shared_ptr<const engine::Engine>(
      raw, [entry, held = std::move(engine)](const engine::Engine*) mutable {
        entry->lastUsed.store(Clock::now().time_since_epoch().count());
        entry->users.fetch_sub(1);
        held.reset();
      });
}

std::shared_ptr<const engine::Engine> ModelCache::get(const std::string& path, std::string& why) {
  const std::string key = pathText(fs::absolute(toPath(path)).lexically_normal());
  std::shared_ptr<Entry> entry = entryFor(key);
  std::lock_guard loading(entry->loading);
  const FileStamp stamp = stampOf(path);
  {
    std::lock_guard guard(entry->mutex);
    std::shared_ptr<const engine::Engine> engine = entry->kept ? entry->kept : entry->any.lock();
    if (engine && stamp.size != 0 && entry->stamp == stamp) {
      if (!entry->kept && keep_ > Clock::duration::zero()) entry->kept = engine;
      return handOut(entry, std::move(engine));
    }
  }
  // Loaded outside the entry's guard: dropUnused never waits for a load. The stamp was
  // taken before, so a file replaced while it loads is loaded again by the next request.
  std::unique_ptr<engine::Engine> fresh = loadModel(path, why);
  std::lock_guard guard(entry->mutex);
  if (!fresh) {
    entry->kept.reset();
    entry->any.reset();
    entry->stamp = {};
    return nullptr;
  }
  std::shared_ptr<const engine::Engine> engine = std::move(fresh);
  entry->stamp = stamp;
  entry->any = engine;
  entry->kept = keep_ > Clock::duration::zero() ? engine : nullptr;
  return handOut(entry, std::move(engine));
}

std::shared_ptr<const engine::Engine> ModelCache::put(const std::string& path,
                                                      std::unique_ptr<engine::Engine> model) {
  if (!model) return nullptr;
  const std::string key = pathText(fs::absolute(toPath(path)).lexically_normal());
  std::shared_ptr<Entry> entry = entryFor(key);
  std::lock_guard loading(entry->loading);
  std::shared_ptr<const engine::Engine> engine = std::move(model);
  std::lock_guard guard(entry->mutex);
  entry->stamp = stampOf(path);
  entry->any = engine;
  entry->kept = keep_ > Clock::duration::zero() ? engine : nullptr;
  return handOut(entry, std::move(engine));
}

std::size_t ModelCache::dropUnused(Clock::time_point now) {
  std::size_t dropped = 0;
  std::lock_guard guard(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry& entry = *it->second;
    bool forget = false;
    {
      std::lock_guard entryGuard(entry.mutex);
      const Clock::time_point last{Clock::duration(entry.lastUsed.load())};
      if (entry.kept && entry.users.load() == 0 && now - last >= keep_) {
        entry.kept.reset();
        ++dropped;
      }
      // An entry that holds nothing and that no request holds is forgotten altogether.
      forget = !entry.kept && entry.any.expired() && it->second.use_count() == 1;
    }
    it = forget ? entries_.erase(it) : std::next(it);
  }
  return dropped;
}

std::size_t ModelCache::keptCount() const {
  std::lock_guard guard(mutex_);
  std::size_t kept = 0;
  for (const auto& [key, entry] : entries_) {
    std::lock_guard entryGuard(entry->mutex);
    if (entry->kept) ++kept;
  }
  return kept;
}

std::unique_ptr<engine::Engine> ModelCache::loadModel(const std::string& path, std::string& why) {
  // The file is mapped, not copied: the engine reads its components from the file's pages.
  engine::MappedFile file;
  if (!file.open(path, why)) return nullptr;
  auto engine = std::make_unique<engine::Engine>();
  const bool ownFormat = startsWith(file.bytes(), engine::kModelMagic);
  if (!engine->loadBytes(file.bytes())) {
    why = ownFormat ? engine->lastError()
                    : "this build reads only its own model format (Lemvara language models), "
                      "and the file is not one: " +
                          engine->lastError();
    return nullptr;
  }
  return engine;
}

}  // namespace lemvara
