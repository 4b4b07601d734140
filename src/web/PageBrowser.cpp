/*
 * Checks the address, copies what the page needs onto the heap and posts it to the page's thread
 * without waiting, so a successful return means the request was handed over, not that anything was
 * shown.
 */
#include "web/PageBrowser.h"

#include <emscripten/em_asm.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/Runtime.h"

namespace {

// Handed to the page's thread, which frees it.
char* copyOf(const std::string& text) {
  // One byte beyond size() takes the terminating zero: "abc" needs 4 bytes.
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

kf::ErrorOr<void> PageBrowser::open(const std::string& address) {
  if (!isWebAddress(address)) return kf::Error{"not an http or https address: " + address};
  char* copy = copyOf(address);
  if (copy == nullptr) return kf::Error{"out of memory"};
  MAIN_THREAD_ASYNC_EM_ASM({ Module.keyfallShare.open($0); }, copy);
  return {};
}

kf::ErrorOr<void> PageBrowser::share(const SharedPost& post, const std::string& page) {
  if (!isWebAddress(page)) return kf::Error{"not an http or https address: " + page};
  std::vector<char> picture;
  if (post.image) {
    const std::filesystem::path file =
        std::filesystem::path(kf::Runtime::get().device().documentsDir) / *post.image;
    std::ifstream in(file, std::ios::binary);
    if (!in) return kf::Error{"the picture could not be read"};
    picture.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    in.close();
    // With an error_code, remove reports a failure instead of throwing, so a file that stays
    // behind does not stop the share.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  // The share sheet's title for a score, as the phone's sharer gives it.
  const std::string title = post.service == "facebook" ? "Share your score!" : "";
  char* text = copyOf(post.text);
  char* heading = copyOf(title);
  char* address = copyOf(page);
  // Null with size 0 stands for no picture, whether the post names none or its file is empty.
  auto* bytes = picture.empty() ? nullptr : static_cast<char*>(std::malloc(picture.size()));
  if (text == nullptr || heading == nullptr || address == nullptr || (!picture.empty() && bytes == nullptr)) {
    // Nothing has been posted yet, so the copies are still owned here; free ignores the null ones.
    for (char* p : {text, heading, address, bytes}) std::free(p);
    return kf::Error{"out of memory"};
  }
  if (bytes != nullptr) std::memcpy(bytes, picture.data(), picture.size());
  MAIN_THREAD_ASYNC_EM_ASM({ Module.keyfallShare.share($0, $1, $2, $3, $4); }, text, heading, address, bytes,
                           picture.size());
  return {};
}
