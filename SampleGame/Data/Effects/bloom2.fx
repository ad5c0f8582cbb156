// Bloom, second step: the brightened picture darkened again to a quarter,
// which is what the frame gets added on top.
texture tex0;

technique Soften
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
        TextureFactor = 0xFF404040;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = TFactor;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;
    }
}
