/*
 * Loading a graphical front end fails with the error "pending" and returns no front end.
 */
#include "ui/front_end.h"
namespace tavo {
std::unique_ptr<FrontEnd> LoadGuiFrontEnd(const FileSystem&, std::string* error) {
  *error = "pending";
  return nullptr;
}
}  // namespace tavo
