// Bloom, first step: the shrunk frame brightened, so bright areas stand out.
texture tex0;

technique Brighten
{
    pass P0
    {
        Lighting = false;
        ZEnable = false;
        AlphaBlendEnable = false;
        Texture[0] = <tex0>;
        AddressU[0] = Clamp;
        AddressV[0] = Clamp;
        MagFilter[0] = Linear;
        MinFilter[0] = Linear;
        ColorOp[0] = Modulate2x;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;
    }
}
