/*
 * Turns each run event into one JSON object and writes it as one line to the descriptor given at
 * construction. Each public method builds its object from Event, which opens it, and Field
 * fragments of the form ",\"key\":value", and Send then adds the closing brace. File counts are
 * limited by the clock to one line per interval. After a write fails the stream falls silent and
 * keeps a note, which TakeLogNote hands out once.
 */
#include "app/progress_stream.h"

#include "common/json_text.h"
#include "platform/last_error.h"
#include "platform/system_info.h"
#include "platform/text.h"

namespace tavo {
namespace {

// Leaves the object open, so every Field appended afterwards lands inside it; only Send closes it.
std::string Event(const char* name) { return std::string("{\"event\":\"") + name + "\""; }

// `json` is inserted as it is, so callers pass values that are already encoded, such as the output
// of JsonString or Number.
std::string Field(const char* key, const std::string& json) {
  return std::string(",\"") + key + "\":" + json;
}

std::string Number(int64_t value) { return std::to_string(value); }

// "4;error[...]" as its code and its text.
std::string ResultFields(const std::string& result) {
  // "4;error[x]" gives code 4 from LeadingInt and text "error[x]"; with no semicolon, the whole
  // string becomes the text.
  const size_t semicolon = result.find(';');
  const std::string text = semicolon == std::string::npos ? result : result.substr(semicolon + 1);
  return Field("code", Number(LeadingInt(result))) + Field("text", JsonString(text));
}

std::string CountFields(const FileCounts& counts) {
  return Field("filesDone", Number(counts.filesDone)) +
         Field("filesTotal", Number(counts.filesTotal)) +
         Field("bytesDone", Number(counts.bytesDone)) +
         Field("bytesTotal", Number(counts.bytesTotal));
}

}  // namespace

ProgressStream::ProgressStream(int fd, const Clock& clock) : lines_(fd), clock_(clock) {}

void ProgressStream::StageStarted(std::string_view stage) {
  Send(Event("stage-start") + Field("stage", JsonString(stage)));
}

void ProgressStream::StageEnded(std::string_view stage) {
  Send(Event("stage-end") + Field("stage", JsonString(stage)));
}

void ProgressStream::CabinetStarted(const CabinetStart& cabinet) {
  Send(Event("cabinet-start") + Field("name", JsonString(cabinet.name)) +
       Field("disc", Number(cabinet.disc)) + Field("files", Number(cabinet.files)) +
       Field("bytes", Number(cabinet.bytes)));
}

void ProgressStream::CabinetEnded(const std::string& name, const std::string& result,
                                  const FileCounts& counts) {
  Send(Event("cabinet-end") + Field("name", JsonString(name)) + ResultFields(result) +
       CountFields(counts));
}

void ProgressStream::FilesDone(const FileCounts& counts) {
  const int64_t now = clock_.NowMs();
  // The first call always sends, because lastCountsMs_ is empty. After a send at 0 ms, a call at
  // 100 ms is dropped and one at 300 ms is sent. A dropped count is never sent later.
  if (lastCountsMs_ && now - *lastCountsMs_ < kFileCountsIntervalMs) return;
  lastCountsMs_ = now;
  Send(Event("files") + CountFields(counts));
}

void ProgressStream::Asked(const Question& question) {
  std::string object = Event("question") + Field("kind", JsonString(question.kind)) +
                       Field("text", JsonString(question.text));
  // Questions without a cabinet leave the key out entirely.
  if (!question.cabinet.empty()) object += Field("cabinet", JsonString(question.cabinet));
  Send(object + Field("answer", JsonStringOrNull(question.answer)));
}

void ProgressStream::Finished(const RunOutcome& outcome) {
  Send(Event("result") + Field("code", Number(outcome.code)) +
       Field("text", JsonString(outcome.text)) + Field("exitStatus", Number(outcome.exitStatus)) +
       Field("reboot", outcome.reboot ? "true" : "false"));
}

std::string ProgressStream::TakeLogNote() {
  std::string note;
  // The swap empties logNote_, so the note is handed out only once.
  note.swap(logNote_);
  return note;
}

void ProgressStream::Send(const std::string& object) {
  if (stopped_) return;
  // Once stopped_ is set, later calls return at once, so logNote_ keeps the text of the first
  // failure only.
  if (lines_.Write(object + "}")) return;
  stopped_ = true;
  logNote_ = "progress stream on file descriptor " + std::to_string(lines_.fd()) +
             " stopped: " + LastError::Text() + "; the run goes on without it";
}

}  // namespace tavo
