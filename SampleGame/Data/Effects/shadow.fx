// The shadow decal under the player's vehicle: its texture's alpha darkens
// the ground under the footprint; the coordinates are clamped, so the clear
// rim of the texture covers the rest of the terrain triangles the decal
// copies. Those reach far beyond the footprint, which would pick the
// smallest mip level (the oval's average) there: only the full level is
// read. Fog would tint the black toward its colour. It never writes depth,
// so it cannot hide what is drawn after it.
texture tex0;

technique Shadow
{
    pass P0
    {
        Lighting = false;
        FogEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        TextureFactor = 0xFF000000;
        Texture[0] = <tex0>;
        AddressU[0] = Clamp;
        AddressV[0] = Clamp;
        MinFilter[0] = Linear;
        MagFilter[0] = Linear;
        MipFilter[0] = None;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = TFactor;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Texture;
    }
}
