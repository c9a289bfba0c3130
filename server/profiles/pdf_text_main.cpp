// quillbay-pdf-text PDF CPU_SECONDS MEMORY_MIB: prints the text of a PDF's pages (UTF-8,
// in reading order with columns read one after the other, pages separated by form feeds) for the
// server, which runs it as a disposable child. Exit codes: 0 text printed, 1 usage, 2 unreadable, 3
// encrypted, 4 out of memory.

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "profiles/pdf_layout.h"

namespace {

constexpr int kMaxPages = 40;  // a résumé is a few pages; the rest is ignored

void limit(int resource, rlim_t value) {
  const rlimit bound{value, value};
  setrlimit(resource, &bound);
}

void quiet(const std::string& /*message*/, void* /*closure*/) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: quillbay-pdf-text PDF CPU_SECONDS MEMORY_MIB\n", stderr);
    return 1;
  }
  // The limits come first, before any byte of the file is read.
  limit(RLIMIT_CPU, std::strtoul(argv[2], nullptr, 10));
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of shadow address space: no cap in such builds.
  limit(RLIMIT_AS, static_cast<rlim_t>(std::strtoul(argv[3], nullptr, 10)) << 20);
#endif
  limit(RLIMIT_FSIZE, 0);
  limit(RLIMIT_CORE, 0);
  poppler::set_debug_error_function(quiet, nullptr);

  try {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(argv[1]));
    if (!document) return 2;
    if (document->is_locked()) return 3;
    const int pages = std::min(document->pages(), kMaxPages);
    std::string text;
    for (int i = 0; i < pages; ++i) {
      std::unique_ptr<poppler::page> page(document->create_page(i));
      if (!page) continue;
      std::vector<quillbay::server::profiles::PlacedWord> words;
      for (const poppler::text_box& box : page->text_list()) {
        const poppler::byte_array utf8 = box.text().to_utf8();
        const poppler::rectf r = box.bbox();
        words.push_back({std::string(utf8.begin(), utf8.end()), r.left(), r.top(), r.right(),
                         r.bottom(), box.has_space_after()});
      }
      if (i > 0) text.push_back('\f');
      text += quillbay::server::profiles::lay_out_page(std::move(words));
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
  } catch (const std::bad_alloc&) {
    return 4;
  }
}
