// The level's ground plane: the level's colour map, lit, modulated by the
// detail map that repeats every five units.
texture tex0;
texture tex1;

technique Terrain
{
    pass P0
    {
        Lighting = true;
        Texture[0] = <tex0>;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        Texture[1] = <tex1>;
        ColorOp[1] = Modulate;
        ColorArg1[1] = Texture;
        ColorArg2[1] = Current;
    }
}
