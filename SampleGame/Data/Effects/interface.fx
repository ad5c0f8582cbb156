// The interface's quads and texts: the texture times the vertex colour,
// blended by its alpha over everything, texel for pixel.
texture tex0;

technique Interface
{
    pass P0
    {
        Lighting = false;
        FogEnable = false;
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        Texture[0] = <tex0>;
        AddressU[0] = Clamp;
        AddressV[0] = Clamp;
        MagFilter[0] = Point;
        MinFilter[0] = Point;
        MipFilter[0] = None;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = Modulate;
        AlphaArg1[0] = Texture;
        AlphaArg2[0] = Diffuse;
    }
}
