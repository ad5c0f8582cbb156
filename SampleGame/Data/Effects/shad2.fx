// The vehicle's shadow decal: a translucent dark layer over the terrain that
// never writes depth, so it cannot hide what is drawn after it.
technique Shadow
{
    pass P0
    {
        Lighting = false;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        TextureFactor = 0x80000000;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = TFactor;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = TFactor;
    }
}
