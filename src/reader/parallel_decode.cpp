#include "reader/parallel_decode.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "reader/test_seams.h"

namespace {

std::atomic<unsigned> gThreadLimit{0};
std::atomic<uint64_t> gDecodedElsewhere{0};

bool DecodeJobOn(BlockSource& source, TIFF* tif, TIFF* first, DecodeJob& job) {
  std::memset(job.out, 0, uint64_t(job.rows) * source.Layout().rowBytes);
  return tif == first ? source.Decode(job.plane, job.down, job.across, job.rows, job.out)
                      : source.DecodeOn(tif, job.plane, job.down, job.across, job.rows, job.out);
}

}  // namespace

unsigned ParallelDecoder::Threads() {
  // Asked once: the C library reads it from the system on every call.
  static const unsigned cores = std::min(std::max(1u, std::thread::hardware_concurrency()), sizeof(void*) < 8 ? 8u : 16u);
  const unsigned n = cores;
  const unsigned limit = gThreadLimit.load(std::memory_order_relaxed);
  return limit == 0 ? n : std::min(n, limit);
}

void seams::SetThreadLimit(unsigned threads) { gThreadLimit.store(threads, std::memory_order_relaxed); }

uint64_t seams::BlocksDecodedElsewhere() { return gDecodedElsewhere.load(std::memory_order_relaxed); }

namespace {

bool SamePlace(const ImageLocation& a, const ImageLocation& b) {
  return a.path == b.path && a.directory == b.directory && a.subIfd == b.subIfd;
}

}  // namespace

TIFF* ParallelDecoder::HelperFor(std::size_t i, const DecodedImage& image) {
  if (helpers_.size() <= i) helpers_.resize(i + 1);
  Helper& h = helpers_[i];
  // One that did not prove it reads this image stays unused here.
  if (!h.at.path.empty() && SamePlace(h.at, image.where)) return h.tif.get();
  // Moved within its file when it can be; a handle on another file is let go first.
  bool moved = false;
  if (h.tif && h.at.path == image.where.path) {
    moved = image.where.subIfd != 0 ? TIFFSetSubDirectory(h.tif.get(), image.where.subIfd) != 0
                                    : TIFFSetDirectory(h.tif.get(), image.where.directory) != 0;
    if (moved) ApplyDecodeSetting(h.tif.get(), image.setting);
  }
  if (!moved) {
    h.tif.reset();
    h.tif = OpenHelperHandle(image.where, image.setting, nullptr);
  }
  // Not opened (files short, or gone): tried again on a later call.
  h.at = h.tif ? image.where : ImageLocation{};
  if (h.tif && !SameImage(image.first, h.tif.get())) h.tif.reset();
  return h.tif.get();
}

void ParallelDecoder::Run(BlockSource& source, const DecodedImage& image, std::vector<DecodeJob>& jobs) {
  const std::size_t wanted = std::min<std::size_t>(Threads(), jobs.size());
  TIFF* const first = image.first;
  // Every handle is opened here, on the calling thread, before any starts.
  std::vector<TIFF*> handles{first};
  for (std::size_t i = 0; i + 1 < wanted; ++i) {
    TIFF* tif = HelperFor(i, image);
    if (tif == nullptr) break;
    handles.push_back(tif);
  }
  // Each thread starts with a job of its own (so that none waits on a
  // thread not yet running for all of them), then takes the next one left.
  std::atomic<std::size_t> next{handles.size()};
  auto work = [&](std::size_t own) {
    TIFF* tif = handles[own];
    for (std::size_t j = own; j < jobs.size(); j = next.fetch_add(1)) {
      TiffErrorHold hold(jobs[j].error);
      jobs[j].ok = DecodeJobOn(source, tif, first, jobs[j]);
      if (tif != first) gDecodedElsewhere.fetch_add(1, std::memory_order_relaxed);
    }
  };
  // Joined on every way out: no thread outlives the call.
  struct Joined {
    std::vector<std::thread> threads;
    void Join() {
      for (std::thread& t : threads)
        if (t.joinable()) t.join();
    }
    ~Joined() { Join(); }
  } started;
  std::size_t running = 1;
  try {
    started.threads.reserve(handles.size() - 1);
    for (; running < handles.size(); ++running) started.threads.emplace_back(work, running);
  } catch (...) {
    // Fewer threads than asked for: their first jobs are done here.
  }
  work(0);
  for (std::size_t own = running; own < handles.size(); ++own) {
    handles[own] = first;
    work(own);
  }
  started.Join();
  for (const DecodeJob& job : jobs)
    if (job.error[0] != '\0') {
      ReportTiffError(job.error);
      break;
    }
}
