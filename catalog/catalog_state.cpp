/*
 * Closes the kit's files, then zeroes the catalog's number so that IsOpen agrees.
 */
#include "catalog/catalog_state.h"

#include "doorkit/open_file.h"

namespace harrow {

void CloseAllCatalogFiles(Catalog& catalog) {
  CloseAllFiles(catalog.door);
  catalog.file.number = 0;
}

}  // namespace harrow
