#include "nlp/ud_tagger.h"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/encoding.h"
#include "core/files.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "nlp/engine/engine.h"
#include "nlp/engine/model_file.h"
#include "nlp/model_cache.h"
#include "nlp/parse_tree_writer.h"
#include "store/project_manager.h"
#include "store/tag_reader.h"

namespace lemvara {

namespace {

// Feature items that the tag strings spell in the system's own way. The three texts
// without "=" keep what follows ": " as their value.
const std::unordered_map<std::string_view, std::string_view>& udTransDict() {
  static const std::unordered_map<std::string_view, std::string_view> kUdTransDict = {
      {"Mood=Imp", "Mood=impm"},
      {"Mood=Int", "Mood=intm"},
      {"Mood=Ind", "Mood=indm"},
      {"Negative=Neg", "Negative: negpol"},
      {"Negative=pos", "Negative: pospol"},
      {"Person=1", "Person=1p"},
      {"Person=2", "Person=2p"},
      {"Person=3", "Person=3p"},
      {"Reflexive=Yes", "Reflexive: reflexive"},
      {"VerbForm=Part", "VerbForm=partv"},
      {"Poss=Yes", "Poss=poss"},
      {"Aspect=Inp", "Aspect=imperf"},
      {"Gender=Com", "Gender=comg"},
      {"Definite=Ind", "Definite=indef"},
  };
  return kUdTransDict;
}

// Lower case; tags and feature values are ASCII in practice, so the Unicode mapping is
// only asked for text that is not.
std::string lower(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return toLower(text);
}

std::size_t codePointLength(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

void putU32(std::string& out, std::size_t value) {
  if (value > 0xFFFFFFFFu)
    throw std::runtime_error("A character offset does not fit a token record");
  const auto v = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The model server split into the client's "scheme://host:port" and a path prefix, so
// that an address such as "http://models.example:8080/lemvara/" works as well.
struct ServerAddress {
  std::string hostPart;
  std::string prefix;
};

std::optional<ServerAddress> modelServerAddress() {
  std::string address = trim(settings::modelServer());
  while (!address.empty() && address.back() == '/') address.pop_back();
  if (address.empty()) return std::nullopt;
  const std::size_t scheme = address.find("://");
  const std::size_t pathStart = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (pathStart == std::string::npos) return ServerAddress{address, ""};
  return ServerAddress{address.substr(0, pathStart), address.substr(pathStart)};
}

std::unique_ptr<httplib::Client> modelClient(const ServerAddress& server) {
  auto client = std::make_unique<httplib::Client>(server.hostPart);
  client->set_connection_timeout(10);
  client->set_read_timeout(60);
  client->set_follow_location(false);
  return client;
}

// The model downloads running in this process, by target path: two downloads of one
// model would write the same temporary file.
class RunningDownloads {
 public:
  // Marks the target as being downloaded. With wait, waits for a running download of it
  // to end first; without, false when one runs.
  bool begin(const std::string& target, bool wait) {
    std::unique_lock lock(mutex_);
    if (!wait && running_.count(target) != 0) return false;
    ended_.wait(lock, [&] { return running_.count(target) == 0; });
    running_.insert(target);
    return true;
  }
  void end(const std::string& target) {
    {
      std::lock_guard lock(mutex_);
      running_.erase(target);
    }
    ended_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::set<std::string> running_;
};

// One lock per destination folder within the process: two tickets that tag the same
// text at once (searches share their project) would otherwise write the same temporary
// files.
std::shared_ptr<std::mutex> folderLock(const std::string& folder) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<std::mutex>> locks;
  std::lock_guard guard(mutex);
  std::shared_ptr<std::mutex> lock = locks[folder].lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    locks[folder] = lock;
  }
  return lock;
}

RunningDownloads& runningDownloads() {
  static RunningDownloads downloads;
  return downloads;
}

// Flushes a written file to disk, so that a model renamed into place is whole after a crash.
bool syncToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Reads a model file; false, with the reason in `why`, when it is not a whole model of
// this build's own format.
bool loadModelFile(const std::string& path, std::unique_ptr<engine::Engine>& model,
                   std::string& why) {
  model = ModelCache::loadModel(path, why);
  return model != nullptr;
}

// What became of a model download.
enum class Fetched {
  kInPlace,   // the model file is in the model folder and loads
  kFailed,    // the request or the file system failed; nothing is left behind
  kNotAModel  // the file came whole but does not load; it was removed
};

// The download itself, for a target that is marked as running. The file comes into a
// temporary file of its own, "<target>.tmp.<pid>.<count>" (so that downloads of one model
// by two processes never write into one file), is flushed to disk and is renamed into
// place only once it loads as a model, so that a damaged or foreign file never stands in
// the model folder (where it would fail every later request for its language). With
// `loaded`, the loaded model is handed over.
Fetched fetchModel(const std::string& urlPath, const std::string& target, std::string& why,
                   std::unique_ptr<engine::Engine>* loaded) {
  std::error_code ec;
  const fs::path targetPath = toPath(target);
  fs::create_directories(targetPath.parent_path(), ec);
  if (isFile(target)) return Fetched::kInPlace;
  std::optional<ServerAddress> server = modelServerAddress();
  if (!server) {
    why = "no model server is set (LEMVARA_MODEL_SERVER)";
    return Fetched::kFailed;
  }
  const std::string tmp = uniqueTemporaryPath(target + ".tmp");
  std::ofstream out(toPath(tmp), std::ios::binary | std::ios::trunc);
  if (!out) {
    why = "cannot write " + tmp;
    return Fetched::kFailed;
  }
  std::unique_ptr<httplib::Client> client = modelClient(*server);
  int status = 0;
  httplib::Result result = client->Get(
      server->prefix + urlPath,
      [&](const httplib::Response& response) {
        status = response.status;
        return status == 200;
      },
      [&](const char* data, std::size_t length) {
        out.write(data, static_cast<std::streamsize>(length));
        return static_cast<bool>(out);
      });
  out.flush();
  const bool written = static_cast<bool>(out);
  out.close();
  // A failed fetch leaves no temporary file, so that a download's progress never shows a
  // stale size.
  auto failWith = [&](std::string reason, Fetched what = Fetched::kFailed) {
    why = std::move(reason);
    fs::remove(toPath(tmp), ec);
    return what;
  };
  if (status != 0 && status != 200) {
    return failWith("the model server answered " + std::to_string(status) + " for " + urlPath);
  }
  if (!result) {
    return failWith("the request for " + urlPath +
                    " failed: " + httplib::to_string(result.error()));
  }
  if (!written || out.fail() || !syncToDisk(tmp)) return failWith("cannot write " + tmp);
  std::unique_ptr<engine::Engine> model;
  std::string reason;
  if (!loadModelFile(tmp, model, reason)) return failWith(reason, Fetched::kNotAModel);
  fs::rename(toPath(tmp), targetPath, ec);
  if (ec) return failWith("cannot rename " + tmp + ": " + ec.message());
  syncToDisk(pathText(targetPath.parent_path()));  // the rename itself survives a crash
  if (loaded != nullptr) *loaded = std::move(model);
  return Fetched::kInPlace;
}

// fetchModel for a target that no other download of this process writes at the same
// time: waits for one that runs.
Fetched fetchAlone(const std::string& urlPath, const std::string& target, std::string& why,
                   std::unique_ptr<engine::Engine>* loaded) {
  runningDownloads().begin(target, true);
  Fetched fetched = Fetched::kFailed;
  try {
    fetched = fetchModel(urlPath, target, why, loaded);
  } catch (const std::exception& e) {
    why = e.what();
  }
  runningDownloads().end(target);
  return fetched;
}

}  // namespace

UDTagger::UDTagger(std::string dataFolder, ProjectManager& project)
    : dataFolder_(std::move(dataFolder)), project_(project) {}

UDTagger::~UDTagger() = default;

std::string UDTagger::getUDModelFilename(std::string_view language) {
  // The language must be a whole first field of the model name: "" or "eng" is no
  // language and must not pick the first model that happens to begin with it.
  const std::string prefix = lower(language) + "-";
  for (std::string_view name : taggerModelNames()) {
    if (startsWith(name, prefix)) return std::string(name) + std::string(kModelSuffix);
  }
  return {};
}

std::string UDTagger::modelFolder() const {
  const std::string hosted = settings::storageRoot() + "/UDPipe25/";
  if (dataFolder_.empty() || isFolder(hosted)) return hosted;
  return dataFolder_ + "/UDModels/";
}

bool UDTagger::fail(std::string message) {
  error_ = std::move(message);
  return false;
}

bool UDTagger::storeTaggedData(Document& doc, const std::string& destdir) {
  error_.clear();
  const std::string folder = destdir.empty() ? doc.annotationFolder() : destdir;
  if (!setLanguage(doc.language())) return false;
  std::shared_ptr<const std::u32string> text = doc.getText32();
  if (text == nullptr) {
    return fail("The text of " + doc.shortName() +
                " cannot be read: " + doc.error().value_or("unknown reason"));
  }
  tagText(*text, folder);
  return true;
}

bool UDTagger::setLanguage(const std::string& language) {
  if (model_ != nullptr && language == language_) return true;
  const std::string fileName = getUDModelFilename(language);
  if (fileName.empty()) return fail("Language not supported for auto-tagging: " + language);

  const std::string folder = modelFolder();
  std::string modelPath = folder + fileName;
  std::unique_ptr<engine::Engine> model;  // loaded already when it is downloaded now
  if (!isFile(modelPath)) {
    const std::string modelName = fileName.substr(0, fileName.size() - kModelSuffix.size());
    const std::string shipped =
        project_.applicationFolder() + "/Resources/Models/" + modelName + ".model";
    if (isFile(shipped)) {
      modelPath = shipped;
    } else if (startsWith(folder, "/var/storage")) {
      return fail("Model is missing for language: " + language + ". Inform the implementer.");
    } else {
      std::string why;
      const Fetched fetched = fetchAlone("/UDPipe25/" + fileName, modelPath, why, &model);
      if (fetched == Fetched::kNotAModel) {
        project_.log("UDTagger: the downloaded model", fileName,
                     "cannot be loaded and was removed:", why);
        return fail("Failed loading language: " + language + ": the downloaded model " + fileName +
                    " cannot be loaded and was removed (" + why + ")");
      }
      if (fetched != Fetched::kInPlace) {
        project_.log("UDTagger: download of", fileName, "failed:", why);
        return fail("Failed in downloading UDPIPE model: " + fileName);
      }
    }
  }

  // Loaded models are shared by the tickets of the process: a model loaded before (and
  // unchanged on disk since) is taken as it is, and a model just downloaded is put in.
  std::shared_ptr<const engine::Engine> loaded;
  std::string why;
  if (model != nullptr) {
    loaded = ModelCache::shared().put(modelPath, std::move(model));
  } else {
    loaded = ModelCache::shared().get(modelPath, why);
  }
  if (loaded == nullptr) {
    project_.log("UDTagger: the model", modelPath, "cannot be loaded:", why);
    return fail("Failed loading language: " + language);
  }
  model_ = std::move(loaded);
  language_ = language;
  loadIntensifiers(lower(language));
  return true;
}

void UDTagger::loadIntensifiers(const std::string& language) {
  intensifiers_.clear();
  const std::string path =
      project_.applicationFolder() + "/Resources/Lexicons/" + language + "/Intensifiers.txt";
  if (!isFile(path)) {
    project_.log("Intensifier file: " + path);
    return;
  }
  try {
    for (const std::string& line : split(read(path), "\n")) {
      const std::string text = trim(line);
      if (text.empty()) continue;
      intensifiers_.insert(text.substr(0, text.find('\t')));
    }
  } catch (const std::exception&) {
    // A list that cannot be read only leaves the copula predicates without intensifiers.
  }
}

void UDTagger::tagText(std::u32string_view text, const std::string& destdir) {
  if (model_ == nullptr) throw std::runtime_error("No tagging model is loaded");
  if (!model_->hasTokenizer()) throw std::runtime_error("The model does not have a tokenizer");
  std::vector<engine::Sentence> sentences = model_->tokenize(text);
  model_->tag(sentences);
  model_->parse(sentences);

  std::shared_ptr<std::mutex> lock = folderLock(pathText(fs::absolute(toPath(destdir))));
  std::lock_guard writing(*lock);
  std::error_code ec;
  fs::create_directories(toPath(destdir), ec);
  if (ec) throw FileError("Cannot create the folder " + destdir + ": " + ec.message());

  saveTaggings(sentences, destdir + "/UDToken.tok");
  ParseTreeWriter writer(intensifiers_);
  std::string failure;
  if (!writer.saveParsing(sentences, destdir + "/UDParse.dat", failure)) throw FileError(failure);
  saveSentences(sentences, destdir + "/sentence.dat");
}

std::string UDTagger::tagString(std::string_view upos, std::string_view feats) {
  std::string tag = lower(upos);
  if (feats.empty() || feats == "_") return tag;
  const auto& table = udTransDict();
  std::vector<std::string> values;
  for (const std::string& raw : split(feats, "|")) {
    if (raw.empty()) continue;
    auto found = table.find(raw);
    std::string_view item = found != table.end() ? found->second : std::string_view(raw);
    std::string_view value;
    if (std::size_t eq = item.find('='); eq != std::string_view::npos) {
      value = item.substr(eq + 1);
      value = value.substr(0, value.find('='));
    } else if (std::size_t colon = item.find(": "); colon != std::string_view::npos) {
      value = item.substr(colon + 2);
    } else {
      value = item;
    }
    values.push_back(lower(value));
  }
  if (values.empty()) return tag;
  return tag + ";" + join(values, ";");
}

void UDTagger::saveTaggings(std::vector<engine::Sentence>& sentences,
                            const std::string& tokenFile) {
  // Words inside a multiword token share its written characters in order; words whose
  // forms run past the token's end get empty ranges at its end.
  for (engine::Sentence& sentence : sentences) {
    for (const engine::MultiwordToken& token : sentence.multiwordTokens) {
      std::size_t position = token.start;
      for (int id = token.first; id <= token.last; ++id) {
        if (id < 1 || static_cast<std::size_t>(id) > sentence.words.size()) break;
        engine::Word& word = sentence.words[static_cast<std::size_t>(id - 1)];
        const std::size_t next = position + codePointLength(word.form);
        word.start = std::min(position, token.end);
        word.end = std::min(next, token.end);
        position = next;
      }
    }
  }

  std::unordered_map<std::string, std::uint32_t> tagIndex;  // upos "\x1f" feats -> line
  std::unordered_map<std::string, std::uint32_t> tagLines;  // tag string -> line
  std::vector<std::string> tags;
  std::unordered_map<std::string, std::uint32_t> lemmaIndex;
  std::vector<std::string> lemmas{"-"};
  std::string records;
  for (const engine::Sentence& sentence : sentences) {
    for (const engine::Word& word : sentence.words) {
      if (word.start == engine::kNoOffset || word.end == engine::kNoOffset) {
        throw std::runtime_error("The word \"" + word.form + "\" has no character range");
      }
      std::string key = word.upos + '\x1f' + word.feats;
      auto tagFound = tagIndex.find(key);
      if (tagFound == tagIndex.end()) {
        std::string tag = tagString(word.upos, word.feats);
        auto [line, added] = tagLines.emplace(tag, static_cast<std::uint32_t>(tags.size()));
        if (added) tags.push_back(std::move(tag));
        tagFound = tagIndex.emplace(std::move(key), line->second).first;
      }
      std::uint32_t lemma = 0;
      if (!word.lemma.empty() && word.lemma != "_") {
        auto [line, added] =
            lemmaIndex.emplace(word.lemma, static_cast<std::uint32_t>(lemmas.size()));
        if (added) lemmas.push_back(word.lemma);
        lemma = line->second;
      }
      putU32(records, word.start);
      putU32(records, word.end);
      putU32(records, tagFound->second);
      putU32(records, lemma);
    }
  }
  // The companions go first: an existing token file is what marks a text as tagged, so
  // it must never stand beside missing or older tag and lemma lists.
  replaceFile(tokenFile + ".tags", join(tags, "\n"), tokenFile + ".tags.tmp");
  replaceFile(tokenFile + ".lemmas", join(lemmas, "\n"), tokenFile + ".lemmas.tmp");
  replaceFile(tokenFile, records, tokenFile + ".tmp");
}

void UDTagger::saveSentences(const std::vector<engine::Sentence>& sentences,
                             const std::string& path) {
  std::string records;
  for (const engine::Sentence& sentence : sentences) {
    if (sentence.words.empty()) continue;
    putU32(records, sentence.words.front().start);
    putU32(records, sentence.words.back().end);
  }
  replaceFile(path, records, path + ".tmp");
}

bool UDTagger::checkModelAvailable(const std::string& language) const {
  const std::string fileName = getUDModelFilename(language);
  return !fileName.empty() && isFile(modelFolder() + fileName);
}

std::int64_t UDTagger::getDownloadSize(const std::string& language) const {
  const std::string fileName = getUDModelFilename(language);
  std::optional<ServerAddress> server = modelServerAddress();
  if (fileName.empty() || !server) return -1;
  std::unique_ptr<httplib::Client> client = modelClient(*server);
  httplib::Result result = client->Head(server->prefix + "/UDPipe25/" + fileName);
  if (!result || result->status != 200 || !result->has_header("Content-Length")) return -1;
  try {
    return std::stoll(result->get_header_value("Content-Length"));
  } catch (const std::exception&) {
    return -1;
  }
}

std::uint64_t UDTagger::checkModelDownload(const std::string& language) const {
  const std::string fileName = getUDModelFilename(language);
  if (fileName.empty()) return 0;
  // The temporary files of the model's downloads, "<model>.tmp.<pid>.<count>": the size of
  // the largest is how far the download has come.
  const std::string prefix = fileName + ".tmp.";
  std::uint64_t largest = 0;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(toPath(modelFolder()), ec)) {
    if (!startsWith(pathText(entry.path().filename()), prefix)) continue;
    std::error_code sizeError;
    const std::uintmax_t size = fs::file_size(entry.path(), sizeError);
    if (!sizeError) largest = std::max<std::uint64_t>(largest, size);
  }
  return largest;
}

void UDTagger::threadDownloadModel(const std::string& language) {
  const std::string fileName = getUDModelFilename(language);
  if (fileName.empty()) return;
  const std::string target = modelFolder() + fileName;
  if (isFile(target) || !runningDownloads().begin(target, false)) return;
  // The thread takes copies of all it needs, so the tagger (and the ticket that made
  // it) may end while the download goes on.
  const std::string logFolder = project_.logFolder();
  std::thread([fileName, target, logFolder] {
    std::string why;
    bool done = false;
    try {
      done = fetchModel("/UDPipe25/" + fileName, target, why, nullptr) == Fetched::kInPlace;
    } catch (const std::exception& e) {
      why = e.what();
    }
    runningDownloads().end(target);
    if (!done && !logFolder.empty()) {
      logTo(logFolder, "UDTagger: download of", fileName, "failed:", why);
    }
  }).detach();
}

bool UDTagger::downloadModel(const std::string& urlPath, const std::string& target,
                             std::string& why) {
  return fetchAlone(urlPath, target, why, nullptr) == Fetched::kInPlace;
}

}  // namespace lemvara
