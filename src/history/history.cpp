#include "history/history.h"

#include <cstdlib>
#include <system_error>

bool historyWanted() {
  const char* value = std::getenv("LINKWEFT_NO_HISTORY");
  return value == nullptr || value[0] == '\0';
}

History::History(std::optional<HistoryOptions> options) {
  if (!options) return;
  file_ = options->file;
  reader_ = std::make_unique<HistoryReader>(options->file);
  options->fileLost = [reader = reader_.get()] { reader->close(); };
  writer_ = std::make_unique<HistoryWriter>(std::move(*options));
}

void History::monitorProbe(const MonitorProbe& probe) {
  if (writer_) writer_->monitorProbe(probe);
}

void History::runEnded(const RunRecord& record) {
  if (writer_) writer_->run(record);
}

void History::finish() {
  if (writer_) writer_->finish();
}

HistoryReader* History::reader() {
  if (!writer_ || !reader_->ready(writer_->status().opened)) return nullptr;
  return reader_.get();
}

JsonOut History::status() {
  const WriterStatus state = writer_ ? writer_->status() : WriterStatus{false, "disabled", "", "", 0};
  int64_t bytes = 0;
  int64_t since = 0;
  if (writer_) {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal"}) {
      std::filesystem::path part = file_;
      part += suffix;
      const auto size = std::filesystem::file_size(part, ignored);
      if (!ignored) bytes += static_cast<int64_t>(size);
    }
    if (HistoryReader* open = reader()) since = open->since();
  }
  JsonOut out;
  out.beginObject();
  out.key("on").value(state.on);
  if (!state.error.empty()) out.key("error").value(state.error);
  out.key("bytes").value(bytes);
  out.key("since").value(since);
  if (!state.aside.empty()) out.key("aside").value(state.aside);
  if (!state.lost.empty()) out.key("lost").value(state.lost);
  out.endObject();
  return out;
}
