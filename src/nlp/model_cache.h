// ModelCache: loaded language models shared by the tickets of one process, by model file.
//
// Loading a model takes most of a second and a few hundred megabytes of memory at its
// peak, and every ticket makes its own tagger; the cache lets all of them use one loaded
// engine per model file (a loaded engine is read-only and serves several threads at once),
// so only the first ticket that needs a language pays for loading it.
//
// - A model is looked up by the absolute path of its file and is loaded again when the file
//   changed since (another size, modification time or file), so a replaced model is used
//   from the next ticket on.
// - Each model remembers when a ticket last took or released it. One that no ticket has
//   used for the keep time is dropped from the cache; tickets that still hold it keep it
//   until they end, and a ticket that asks for it meanwhile gets the same engine.
// - Two tickets that ask for a model that is not loaded yet wait for one load.
//
// shared() is the process's cache, with LEMVARA_MODEL_KEEP_MINUTES as its keep time; a
// thread of its own drops unused models. A hosted ticket process loads its model once, as
// before.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lemvara {

namespace engine {
class Engine;
}

class ModelCache {
 public:
  using Clock = std::chrono::steady_clock;

  // A cache that keeps an unused model for `keep` (zero: only while tickets use it).
  explicit ModelCache(Clock::duration keep);
  ~ModelCache();
  ModelCache(const ModelCache&) = delete;
  ModelCache& operator=(const ModelCache&) = delete;

  // The process's cache (never destroyed, so tickets that end after main may release
  // their models into it).
  static ModelCache& shared();

  // The model of the file `path`: the engine loaded before while the file is unchanged,
  // else one loaded now. Null, with the reason in `why`, when the file cannot be read or is
  // not a whole model of this build's own format; a failure is not remembered.
  std::shared_ptr<const engine::Engine> get(const std::string& path, std::string& why);

  // Puts a model just loaded from the file `path` (a download checked by loading it) in
  // the cache, as if get() had loaded it, and gives it back for use.
  std::shared_ptr<const engine::Engine> put(const std::string& path,
                                            std::unique_ptr<engine::Engine> model);

  // Drops the models that no ticket uses and that none took or released for the keep
  // time before `now`. Gives how many were dropped.
  std::size_t dropUnused(Clock::time_point now = Clock::now());

  // The number of models the cache keeps in memory itself (in use or not).
  std::size_t keptCount() const;

  // Loads a model file into a fresh engine; null with the reason in `why` when it is not
  // a whole model of this build's own format.
  static std::unique_ptr<engine::Engine> loadModel(const std::string& path, std::string& why);

 private:
  struct Entry;
  // Size, modification time and file number of a model file; all zero when it is missing.
  struct FileStamp {
    std::uintmax_t size = 0;
    std::int64_t modified = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp stampOf(const std::string& path);
  std::shared_ptr<Entry> entryFor(const std::string& key);
  // A handle that records the time when the last ticket lets go of the engine.
  std::shared_ptr<const engine::Engine> handOut(const std::shared_ptr<Entry>& entry,
                                                std::shared_ptr<const engine::Engine> engine);
  void startSweeper();

  const Clock::duration keep_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
  bool sweeping_ = false;
};

}  // namespace lemvara
