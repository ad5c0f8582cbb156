#pragma once

#include <cstdint>

// Result codes as the engine's loaders and devices report them.
using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);

// Results of the graphics device and its loaders.
constexpr HRESULT GFXERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
constexpr HRESULT GFXERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT GFXERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
constexpr HRESULT GFXERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT GFXERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
// Image or effect data that cannot be decoded or parsed.
constexpr HRESULT GFXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);

constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}
