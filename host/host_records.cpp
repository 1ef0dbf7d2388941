/*
 * Supplies the host-side records the plug-in calls back into: a text sink that stores each
 * message, a progress record whose function table forwards row counts to a bar on stderr and
 * answers the cancel query, and a zone bitmap whose Allocate sizes a zeroed buffer. Cancellation
 * is one process-wide flag set by the SIGINT handler, so InstallCancelHandler must run first for
 * Ctrl-C or the cancelAfter test path to set it rather than end the process.
 */
#include "host_records.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zhost {

// Rounds each row up to whole 32-bit words: 1000 pixels at 24 bits give (24000 + 31) / 32 = 750
// words, so 3000 bytes. Zero or negative inputs give 0, which AllocateZone treats as
// unallocatable.
uint64_t RowBytes(int64_t width, int64_t bitsPerPixel) {
  if (width <= 0 || bitsPerPixel <= 0) return 0;
  return ((uint64_t(width) * uint64_t(bitsPerPixel) + 31) / 32) * 4;
}

namespace {

// A null text is stored as an empty entry, so there is one entry per call.
void KeepText(TTextCallback* self, const char* text) {
  static_cast<MessageSink*>(self)->texts.emplace_back(text != nullptr ? text : "");
}

// A volatile sig_atomic_t is the type a signal handler may write and other code read.
volatile sig_atomic_t gCancel = 0;

void OnInterrupt(int) {
  gCancel = 1;
  std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the program
}

void SetTotalSlot(TProgress* self, int32_t lines) { static_cast<ProgressBar*>(self)->OnSetTotal(lines); }
void AdvanceSlot(TProgress* self, int32_t lines) { static_cast<ProgressBar*>(self)->OnAdvance(lines); }
void UnusedSlot(TProgress*) {}
unsigned char IsCancelledSlot(TProgress*) { return CancelRequested() ? 1 : 0; }

// Aggregate order must follow the fields of TProgressOps; the third slot does nothing here.
const TProgressOps kProgressOps = {SetTotalSlot, AdvanceSlot, UnusedSlot, IsCancelledSlot};

// The module asks for the buffer only after it has filled the size fields;
// anything the host cannot or should not allocate is answered with a null Bits.
void AllocateZone(TZoneBitmap* self) {
  auto* bitmap = static_cast<ZoneBitmap*>(self);
  bitmap->Bits = nullptr;
  // Only the row count matters for the size, so the sign of Height is dropped.
  int64_t rows = bitmap->Height < 0 ? -int64_t(bitmap->Height) : int64_t(bitmap->Height);
  uint64_t stride = RowBytes(bitmap->Width, bitmap->BitsPerPixel);
  if (stride == 0 || rows == 0 || bitmap->BitsPerPixel > 64) return;
  constexpr uint64_t kMaxBytes = uint64_t(1) << 32;
  // Caps the buffer at 4 GiB, tested by division so the product is never formed when it would
  // exceed the cap.
  if (stride > kMaxBytes / uint64_t(rows)) return;
  try {
    bitmap->storage.assign(size_t(stride * uint64_t(rows)), 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  bitmap->Bits = bitmap->storage.data();
}

}  // namespace

MessageSink::MessageSink() { Send = KeepText; }

std::string MessageSink::Joined() const {
  std::string all;
  for (const std::string& t : texts) {
    if (!all.empty()) all += "\n";
    all += t;
  }
  return all;
}

void InstallCancelHandler() { std::signal(SIGINT, OnInterrupt); }

bool CancelRequested() { return gCancel != 0; }

ProgressBar::ProgressBar(const char* text, int64_t rows, const ProgressOptions& opts)
    : label(text), total(rows), options(opts) {
  Ops = &kProgressOps;
  start_ = lastDraw_ = std::chrono::steady_clock::now();
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::OnSetTotal(int32_t lines) {
  ++setTotalCalls;
  // The writer announces each band on its own; the host keeps the whole count.
  if (total <= 0) total = lines;
}

void ProgressBar::OnAdvance(int32_t lines) {
  done += lines;
  // The raised SIGINT goes through OnInterrupt like a real Ctrl-C, so IsCancelledSlot reports it
  // from then on.
  if (options.cancelAfter >= 0 && done >= options.cancelAfter) std::raise(SIGINT);
  if (!options.draw) return;
  auto now = std::chrono::steady_clock::now();
  if (now - start_ < std::chrono::milliseconds(500)) return;
  // After a first draw, redraws at most every 100 ms, except that reaching the total always draws.
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100) && done < total) return;
  lastDraw_ = now;
  Draw();
}

void ProgressBar::Draw() {
  constexpr int kCells = 30;
  int64_t shown = total > 0 && done > total ? total : done;
  // E.g. 50 of 200 rows fill 50 * 30 / 200 = 7 cells; done is clamped to total so the bar never
  // overruns.
  int filled = total > 0 ? int(shown * kCells / total) : 0;
  char bar[kCells + 1];
  for (int i = 0; i < kCells; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kCells] = '\0';
  std::fprintf(stderr, "\r%s [%s] %lld/%lld rows", label.c_str(), bar, static_cast<long long>(shown),
               static_cast<long long>(total));
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Finish() {
  // Clears drawn_ afterwards so the destructor's call after an explicit Finish writes nothing.
  if (!drawn_) return;
  Draw();
  std::fputc('\n', stderr);
  drawn_ = false;
}

ZoneBitmap::ZoneBitmap() {
  // Zeroes only the fields inherited from TZoneBitmap, so Bits and the sizes start at zero before
  // the module fills them.
  std::memset(static_cast<TZoneBitmap*>(this), 0, sizeof(TZoneBitmap));
  Allocate = AllocateZone;
}

}  // namespace zhost
