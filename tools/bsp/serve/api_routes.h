#pragma once
// The handlers of the page's API routes (page_api.h lists them), by area. Each reads its
// request, takes the lock on board work for as long as it uses the board, and answers.
#include "tools/bsp/serve/page_api.h"

namespace bsp::serve {

using Handler = ApiResponse (*)(ApiState& state, const ApiRequest& request);

// api_items.cpp
ApiResponse ListItems(ApiState& state, const ApiRequest& request);
ApiResponse SetItems(ApiState& state, const ApiRequest& request);
ApiResponse SaveProfile(ApiState& state, const ApiRequest& request);
ApiResponse LoadProfile(ApiState& state, const ApiRequest& request);

// api_monitor.cpp
ApiResponse ShowSensors(ApiState& state, const ApiRequest& request);
ApiResponse ShowFans(ApiState& state, const ApiRequest& request);
ApiResponse ControlFan(ApiState& state, const ApiRequest& request);
ApiResponse SetFanSources(ApiState& state, const ApiRequest& request);
ApiResponse ShowBoard(ApiState& state, const ApiRequest& request);
ApiResponse SetBoard(ApiState& state, const ApiRequest& request);
cli::Json LiveSample(ApiState& state);

// api_firmware.cpp
ApiResponse CheckNvram(ApiState& state, const ApiRequest& request);
ApiResponse ListNvram(ApiState& state, const ApiRequest& request);
ApiResponse ShowNvramVariable(ApiState& state, const ApiRequest& request);
ApiResponse ShowFlashLayout(ApiState& state, const ApiRequest& request);
ApiResponse ShowSecureBoot(ApiState& state, const ApiRequest& request);

// api_update.cpp
ApiResponse ChooseCapsule(ApiState& state, const ApiRequest& request);
ApiResponse CheckCapsule(ApiState& state, const ApiRequest& request);
ApiResponse StartUpdate(ApiState& state, const ApiRequest& request);
ApiResponse ShowUpdate(ApiState& state, const ApiRequest& request);

}  // namespace bsp::serve
