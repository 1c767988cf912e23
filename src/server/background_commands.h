// The bodies of the "getData" and "sendData" aspects that run as tickets: the annotation
// editor's listing of a document's segments, building a layer's store, data streams,
// coding changes, scheme edits, text archives and resegmenting, plus the packing of a
// project for download. Each answers a text that becomes the ticket's result; a text
// starting with "Error" ends the ticket in error. Missing arguments throw
// MissingArgument and other unexpected failures throw, for the ticket runner to report.
#pragma once

#include <string>
#include <string_view>

#include "server/command_args.h"
#include "server/request_processor.h"

namespace lemvara {

class ExtendedProject;

// The "getData" aspect named by `aspect`:
//   "annotations"     (subcorp, fname, layer)  the annotations listing (getAnnotations);
//   "tagAnnotations"  (subcorp, fname, layer)  opens the layer's store, making it when
//                     missing: "success", or "Error: " and the store's error;
//   "streamData"      (subcorp, fname, layer, system, smooth)  the document's data stream;
//   "getStats"        the statistics entry of the project;
//   "getSearch"       (query)  the search result table of the whole project, "No hits
//                     found", or an error (SearchManager::getSearchTable);
//   "keywordDat"      (type; subcorp and fname, or query, or neither)  the keyword
//                     explorer's word list or an error (KeywordEngine::getExploreResults);
//   "compareProject"  (layer, subjcorp, fname, target)  the layer's codings of the
//                     document compared with those of the project file `target` ("default":
//                     the first ".lv3" in the project's Answers folder); with desktop the
//                     report goes to Results/ProjectComparison<subcorp>-<fname>-<layer>.html,
//                     is opened and the answer is "OK", else the report is the answer;
//   anything else     "Error: unknown getdata request: <aspect>".
std::string getProjectData(ExtendedProject& project, const CommandArgs& args, bool desktop = false);

// The "sendData" aspect named by `aspect`:
//   "changeCodings"     (subcorp, fname, layer, changes)  the project's changeCodings;
//   "changeScheme"      (layer, change)  the scheme edit (changeLayerScheme);
//   "storeTextArchive"  (name, data)  the project's storeTextArchive;
//   "resegmentDocument" (subcorp, fname, layer)  clears the layer's stored results for the
//                       document: "Success", or "Error: problem while resegmenting
//                       file: " and why;
//   anything else       "Error: No such sendData command: <aspect>".
std::string sendProjectData(ExtendedProject& project, const CommandArgs& args);

// The annotations listing of the layer for the document, for the annotation editor:
//   line 1: subcorpus, file name, layer, "true"/"false" (the store has role data) and
//           the document's language, tab-separated;
//   line 2: the sentence bounds as "start,end", tab-separated, widened to the layer's
//           segments (fixSegmentBounds) unless the layer's segment type is "document";
//   then per segment in store order (ignored ones included), with features in scheme
//   order: identifier, start, end, features joined by ";", role, parent, the comment
//   percent-encoded, the fields as name=value joined by "&", and "True"/"False" for
//   active; tab-separated.
// Every line ends with a line feed. "Error: " and the reason when the store cannot be
// opened; throws std::runtime_error when the sentence bounds cannot be found.
std::string getAnnotations(ExtendedProject& project, std::string_view subcorpus,
                           std::string_view file, const std::string& layer);

// The scheme edit of "changeScheme": `change` split at "&" into the operation and its
// arguments, applied to the layer's scheme and saved (EditableNetwork::changeScheme); the
// edit's answer. An edit that renames, deletes or moves features is carried into every
// stored coding of the layer (AnnotationManager), and is recorded before the scheme
// changes so that a crash in between is finished by the next ticket; the project log
// records the edits that are not carried.
std::string changeLayerScheme(ExtendedProject& project, const std::string& layer,
                              std::string_view change);

// The background commands of the ticket runner: the registry's project handling with the
// aspect bodies above and project archives.
// getData and sendData first finish any scheme edit a crash cut short
// (AnnotationManager::finishInterruptedEdits).
class ProjectDataCommands : public RegistryCommands {
 public:
  explicit ProjectDataCommands(const RequestProcessor& parent)
      : RegistryCommands(parent), desktop_(parent.standalone()) {}

  // Packs the opened project into "<project folder name>.zip" in the folder.
  std::string makeProjectArchive(const std::string& folder) override;
  std::string getData(const CommandArgs& args) override;
  std::string sendData(const CommandArgs& args) override;

 private:
  ExtendedProject& openedProject();
  bool desktop_;
};

}  // namespace lemvara
