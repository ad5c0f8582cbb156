/*
 * Gives the launcher build's texture filtering through the renderer's linear filtering.
 */
#include "LauncherExtras/PRaceRender.h"

#include "Render/PRender.h"

void CPRaceRender::SetTextureFilters(CPRender& render)
{
    render.SetLinearFiltering();
}
