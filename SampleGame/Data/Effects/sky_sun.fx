// A bright sky billboard (the sun): its texture added to the sky, faded by
// the vertex alpha.
texture tex0;

technique SkyGlow
{
    pass P0
    {
        Lighting = false;
        FogEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        Texture[0] = <tex0>;
        AddressU[0] = Clamp;
        AddressV[0] = Clamp;
        MagFilter[0] = Linear;
        MinFilter[0] = Linear;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Texture;
        AlphaOp[0] = Modulate;
        AlphaArg1[0] = Texture;
        AlphaArg2[0] = Diffuse;
    }
}
