// The shadow decal under the player's vehicle: its texture's alpha darkens
// the ground; it never writes depth, so it cannot hide what is drawn after it.
texture tex0;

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
        Texture[0] = <tex0>;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = TFactor;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = TFactor;
    }
}
