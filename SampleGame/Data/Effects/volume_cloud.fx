// Cloud particles: an atlas cell times the shaded corner colours, blended
// over the sky; the particles are sorted, so none writes depth.
texture tex0;

technique VolumeCloud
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
        AddressU[0] = Clamp;
        AddressV[0] = Clamp;
        MagFilter[0] = Linear;
        MinFilter[0] = Linear;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = Modulate;
        AlphaArg1[0] = Texture;
        AlphaArg2[0] = Diffuse;
    }
}
