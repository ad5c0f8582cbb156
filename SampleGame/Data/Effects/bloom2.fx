// Bloom, second step: the bright part spread up and down as well and
// weakened to the glow that the frame gets added on top.
texture tex0;

technique Glow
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
        VertexProgram = %{
            in vec4 in_position;
            in vec2 in_texcoord0;
            uniform vec4 TargetSize;
            out vec2 vTexCoord;
            void main()
            {
                vTexCoord = in_texcoord0;
                gl_Position = vec4((in_position.x + 0.5) * 2.0 * TargetSize.z - 1.0,
                                   1.0 - (in_position.y + 0.5) * 2.0 * TargetSize.w, in_position.z, 1.0);
            }
        %};
        FragmentProgram = %{
            uniform sampler2D tex0;
            uniform vec4 TargetSize;
            in vec2 vTexCoord;
            out vec4 out_color;
            const float kStrength = 0.7;
            vec3 At(float dy)
            {
                return texture(tex0, vTexCoord + vec2(0.0, dy * TargetSize.w)).rgb;
            }
            void main()
            {
                vec3 sum = At(0.0) * 0.26 + (At(1.5) + At(-1.5)) * 0.22 + (At(3.5) + At(-3.5)) * 0.12 +
                           (At(5.5) + At(-5.5)) * 0.03;
                out_color = vec4(sum * kStrength, 1.0);
            }
        %};
    }
}
