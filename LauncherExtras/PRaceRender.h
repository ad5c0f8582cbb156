#pragma once

class CPRender;

// The launcher build's renderer pieces.
class CPRaceRender {
public:
    // Linear magnification, minification and mip filtering on samplers 0
    // and 1, in that order: the renderer's linear filtering.
    static void SetTextureFilters(CPRender& render);
};
