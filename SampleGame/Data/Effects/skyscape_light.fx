// The sky's alternative effect: the dome by its ring colours alone.
texture tex0;

technique SkyLight
{
    pass P0
    {
        Lighting = false;
        FogEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;
    }
}
