// The plain material: the texture, lit, times the vertex colour.
texture tex0;

technique Simple
{
    pass P0
    {
        Lighting = true;
        Texture[0] = <tex0>;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = Modulate;
        AlphaArg1[0] = Texture;
        AlphaArg2[0] = Diffuse;
    }
}
