// The sky dome: its texture times the ring colours, unlit and unfogged,
// behind everything (no depth written).
texture tex0;

technique SkyDome
{
    pass P0
    {
        Lighting = false;
        FogEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        Texture[0] = <tex0>;
        AddressU[0] = Wrap;
        AddressV[0] = Clamp;
        MagFilter[0] = Linear;
        MinFilter[0] = Linear;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;
    }
}
