// The crypto service joins the board: one service per board, installed into each SMM
// environment the board's variable driver starts in.
#include <memory>

#include "board/crypto/crypto_service.h"
#include "board/firmware/smm/smm_variables.h"

namespace board {

namespace {

void AddCryptoService(Board& board) {
    SmmVariables* smm = SmmVariables::Of(board);
    if (smm == nullptr) return;
    // Shared with the installer so that it lives as long as the environments it serves.
    auto crypto = std::make_shared<CryptoService>();
    smm->AddPlatformService([crypto](SmmEnvironment& env) { crypto->Install(env); });
}

}  // namespace

// After the SMM variables (30) it serves.
BSP_BOARD_PART("crypto-service", 31, AddCryptoService);

}  // namespace board
