/*
 * Ties provider identifiers to byte ranges inside three setup variables, and finds the provider
 * that receives these entries. The get and set hooks walk the whole table and handle the rows
 * whose name and GUID match the request.
 */
#include "varsmm/services/field_table.h"

#include "varsmm/services/name_rules.h"
#include "varsmm/services/variable_guids.h"
#include "varsmm/store/byte_io.h"

namespace varsmm {

namespace {
constexpr CHAR16 kOcmr[] = u"VARSTORE_OCMR_SETTINGS_NAME";
constexpr CHAR16 kSaSetup[] = u"SaSetup";
constexpr CHAR16 kSetup[] = u"Setup";
}  // namespace

// Several rows share one variable, so a search must not stop at the first match. Offset and Size
// count bytes: the row at 0xFB with size 0x1F ends just before 0x11A, where the next row starts.
const OC_FIELD_ENTRY OC_FIELD_TABLE[OC_FIELD_COUNT] = {
    {0x8000000000007015ull, OCMR_SETTINGS_GUID, kOcmr, 0x221, 1},
    {0x8000000000007016ull, OCMR_SETTINGS_GUID, kOcmr, 0x220, 1},
    {0x8000000000007003ull, SA_SETUP_GUID, kSaSetup, 0xFA, 1},
    {0x8000000000007005ull, SA_SETUP_GUID, kSaSetup, 0x3E9, 1},
    {0x8000000000007006ull, SA_SETUP_GUID, kSaSetup, 0xFB, 0x1F},
    {0x8000000000007007ull, SA_SETUP_GUID, kSaSetup, 0x11A, 0x1F},
    {0x8000000000007008ull, SA_SETUP_GUID, kSaSetup, 0x139, 0x1F},
    {0x8000000100007009ull, SETUP_GUID, kSetup, 0xCC2, 1},
    {0x8000000000007011ull, SETUP_GUID, kSetup, 0xCD0, 1},
    {0x8000000000007012ull, SETUP_GUID, kSetup, 0xCD1, 1},
    {0x8000000000007013ull, SETUP_GUID, kSetup, 0xCD2, 1},
    {0x8000000000007014ull, SETUP_GUID, kSetup, 0xCD3, 1},
    {0x8000000100007018ull, SETUP_GUID, kSetup, 0xC91, 1},
};

bool FieldEntryMatches(const OC_FIELD_ENTRY& e, const CHAR16* name, const EFI_GUID& guid) {
    return SameGuid(e.Guid, guid) && StrEqual16(e.Name, name);
}

const SETTINGS_PROVIDER* SettingsProvider(const VARSMM_DRIVER& d) {
    return static_cast<const SETTINGS_PROVIDER*>(SmmConfigurationTable(d, SETTINGS_PROVIDER_GUID));
}

}  // namespace varsmm
