#pragma once
// The JSON document of `bsp secureboot status`, which the page's secure-boot view serves too:
// the mode variables by snake_case name (null when absent) and the entries of PK, KEK, db and
// dbx with their owners, certificate subjects and digests.
#include "tools/bsp/cli/json.h"
#include "tools/core/secure_boot.h"

namespace bsp {

cli::Json SecureBootModesJson(const core::SecureBootStatus& status);
cli::Json SecureBootDocument(const core::SecureBootStatus& status);

}  // namespace bsp
